-- SPDX-License-Identifier: MIT
-- For scripts/obs-record-check.sh's screenshot: once OBS has loaded the
-- scene collection, opens the filters window of the source "Clip" and logs
-- the settings its bandfx filter was loaded with.
obs = obslua

function script_description()
  return "Opens the filters of the source Clip (bandfx's OBS check)"
end

local function open_filters()
  obs.timer_remove(open_filters)
  local source = obs.obs_get_source_by_name("Clip")
  if source == nil then
    obs.script_log(obs.LOG_ERROR, "no source Clip")
    return
  end
  local filter = obs.obs_source_get_filter_by_name(source, "Video Effect (bandfx)")
  if filter ~= nil then
    local settings = obs.obs_source_get_settings(filter)
    obs.script_log(obs.LOG_INFO, "filter " .. obs.obs_source_get_id(filter) .. " " ..
      obs.obs_data_get_json(settings):gsub("%s+", ""))
    obs.obs_data_release(settings)
    obs.obs_source_release(filter)
  end
  obs.obs_frontend_open_source_filters(source)
  obs.obs_source_release(source)
  obs.script_log(obs.LOG_INFO, "filters window opened")
end

function script_load(settings)
  obs.timer_add(open_filters, 1000)
end
