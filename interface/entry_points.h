// SPDX-License-Identifier: MIT
// The five functions a host finds in libbandfx.so.
//
//   KestGetInfo          the effect catalogue: every effect's name, then a null entry
//   filter_check_format  the pixel format an effect works in, or -1
//   filter_video_frame   one row band of one frame; 0, or -1 for an unknown name
//   GetParamBuffer       a new parameter block for (effect, strength), or null
//   ReleaseParamBuffer   frees a block made by GetParamBuffer
//
// The first three have C linkage. GetParamBuffer and ReleaseParamBuffer have
// C++ linkage, so hosts find them under their decorated names
// (_Z14GetParamBufferPKciPi, _Z14GetParamBufferPciPi, _Z18ReleaseParamBufferPv).
//
// The header compiles as C and as C++; the two C++ functions are declared for
// C++ only. The library's own API, with more layouts, is bandfx.h.
#ifndef BANDFX_ENTRY_POINTS_H
#define BANDFX_ENTRY_POINTS_H

#ifdef __cplusplus
extern "C" {
#endif
#include <libavutil/frame.h>
#ifdef __cplusplus
}
#endif

#define BANDFX_EXPORT __attribute__((visibility("default")))

#ifdef __cplusplus
extern "C" {
#endif

// Pointer to the first of the effects' names, in catalogue order; the entry
// after the last is null. Every call returns the same pointer.
BANDFX_EXPORT const char* const* KestGetInfo(void);

// The format code in which the host is to deliver frames for `name`, given the
// code it offers; -1 when `name` is null or not an effect name.
BANDFX_EXPORT int filter_check_format(const char* name, int format);

// Fills rows first_row .. first_row + row_count - 1 of `destination` (and the
// chroma band that belongs to them) from `source` with the effect `name` under
// `block`. `reserved` is never read. Returns 0 for an effect name, whatever the
// routine did with the frames, and -1 (touching nothing) otherwise.
//
// The source's width, height and format govern the call; each frame's planes
// are addressed with its own line sizes. A destination that declares its size
// (width and height both non-zero) gets no row past its height; one that
// leaves them zero is taken to be as large as the source.
//
// The destination may share planes with the source (in place, or overlapping
// rows). Only the band is written, but an effect that reads other samples than
// the one it writes (most of them) then reads some the call has already
// written, so the bytes differ from those of a call with separate frames; a
// host that wants those passes a copy of the source.
BANDFX_EXPORT int filter_video_frame(AVFrame* destination, const AVFrame* source, const char* name, void* block,
                                     void* reserved, int first_row, int row_count);

#ifdef __cplusplus
}  // extern "C"

// A new parameter block for the effect `name` at `strength` (s = strength /
// 10000), its size stored through `size`; null (nothing stored) for a null name
// or size, "Comicbook", "Stretch" and names outside the catalogue. When the
// block cannot be allocated, null is returned and the size is still stored.
BANDFX_EXPORT void* GetParamBuffer(const char* name, int strength, int* size);
// The same, for hosts that declare the name without const.
BANDFX_EXPORT void* GetParamBuffer(char* name, int strength, int* size);

// Frees a block made by GetParamBuffer; null is ignored.
BANDFX_EXPORT void ReleaseParamBuffer(void* block);
#endif  // __cplusplus

#endif  // BANDFX_ENTRY_POINTS_H
