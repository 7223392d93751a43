# SPDX-License-Identifier: MIT
"""A Pitivi plug-in run by scripts/desktop-check.sh, inside Pitivi under Xvfb.

Once the project named on Pitivi's command line is open, it writes to
$BANDFX_PITIVI_LOG every effect of Pitivi's effect library that an element of
the GStreamer plug-in bandfx makes (its factory, the name Pitivi shows, its
categories) and every frei0r wrapper of a bandfx plug-in it lists,
shows the library searched for "bandfx" and saves a screenshot of the screen,
then selects the first clip, opens its first effect's settings and saves a
second screenshot, and quits Pitivi. Screenshots go to $BANDFX_PITIVI_SHOTS.
"""
import os
import sys

from gi.repository import GLib, GObject, Gdk, Gtk, Peas


def log(line):
    with open(os.environ["BANDFX_PITIVI_LOG"], "a", encoding="utf-8") as out:
        out.write(line + "\n")


def screenshot(name):
    root = Gdk.get_default_root_window()
    pixbuf = Gdk.pixbuf_get_from_window(root, 0, 0, root.get_width(), root.get_height())
    path = os.path.join(os.environ["BANDFX_PITIVI_SHOTS"], name)
    pixbuf.savev(path, "png", [], [])
    log("screenshot " + path)


class BandfxCheck(GObject.Object, Peas.Activatable):
    object = GObject.Property(type=GObject.Object)

    def do_activate(self):
        self.app = self.object.app
        self.steps = iter([self.list_effects, self.shoot_library, self.select_clip, self.shoot_clip, self.quit])
        GLib.timeout_add(500, self.wait_for_project)

    def do_deactivate(self):
        pass

    def wait_for_project(self):
        project = self.app.project_manager.current_project
        if project is None or not project.loaded or self.app.gui is None:
            return True
        # The steps 1.5 s apart: the window draws what each changed before the next.
        GLib.timeout_add(1500, self.next_step)
        return False

    def next_step(self):
        try:
            step = next(self.steps)
        except StopIteration:
            return False
        try:
            step()
        except Exception as error:  # a failure reaches the log, not just stderr
            log("error %s: %r" % (step.__name__, error))
            self.app.quit()
            return False
        return True

    def list_effects(self):
        for factory in self.app.effects.video_effects:
            name = factory.get_name()
            # GStreamer's frei0r plug-in wraps every frei0r plug-in it finds,
            # ours too: listed apart.
            kind = "effect" if factory.get_plugin_name() == "bandfx" else \
                "wrapper" if name.startswith("frei0r-filter-bandfx") else None
            if kind:
                info = self.app.effects.get_info(name)
                log("%s %s | %s | %s" % (kind, name, info.human_name, ", ".join(info.categories)))
        log("project %s" % self.app.project_manager.current_project.uri)

    def shoot_library(self):
        editor = self.app.gui.editor
        editor.main_tabs.set_current_page(editor.main_tabs.page_num(editor.effectlist))
        editor.effectlist.search_entry.set_text("bandfx")
        GLib.timeout_add(1000, lambda: screenshot("pitivi-library.png") and False)

    def select_clip(self):
        timeline = self.app.gui.editor.timeline_ui.timeline
        clips = [clip for layer in timeline.ges_timeline.get_layers() for clip in layer.get_clips()]
        timeline.selection.select(clips[:1])
        effects = clips[0].get_top_effects()
        log("clip %s effects %s" % (clips[0].props.name, ", ".join(e.props.bin_description for e in effects)))
        clipconfig = self.app.gui.editor.clipconfig
        tabs = self.app.gui.editor.context_tabs
        tabs.set_current_page(tabs.page_num(clipconfig))
        # The transformation's settings folded away, the effect's unfolded.
        clipconfig.transformation_expander.set_expanded(False)
        clipconfig.compositing_expander.set_expanded(False)
        for row in clipconfig.effect_expander.effects_listbox.get_children():
            for widget in _descendants(row):
                if isinstance(widget, Gtk.Expander):
                    widget.set_expanded(True)
                    break
        self.app.gui.editor.timeline_ui.timeline.set_best_zoom_ratio(allow_zoom_in=True)

    def shoot_clip(self):
        GLib.timeout_add(1000, lambda: screenshot("pitivi-effect.png") and False)

    def quit(self):
        log("done")
        GLib.timeout_add(1000, lambda: self.app.quit() and False)


def _descendants(widget):
    yield widget
    if hasattr(widget, "get_children"):
        for child in widget.get_children():
            yield from _descendants(child)
