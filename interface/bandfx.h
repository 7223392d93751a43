/* SPDX-License-Identifier: MIT */
/* The library's own C API: every layout the effects take, beyond the eight
 * codes of the plug-in entry points (entry_points.h), for hosts of any
 * language. libbandfx.so exports these functions next to the entry points;
 * a host links the plug-in (pkg-config --libs bandfx) or looks each name up
 * with dlsym after dlopen (the bandfx_*_fn types below).
 *
 * Frames are described by bandfx_image, not by libavutil's record, and every
 * render call is a band of one whole-frame picture: the bands of any split,
 * run on any threads in any order, put together the bytes one call over the
 * whole frame gives (bands of a 4:2:0 layout start on even rows when they run
 * at the same time, as bandfx_band_step says).
 *
 * Every function is thread-safe, keeps no pointer to an image after it
 * returns, and runs in its own floating-point state (the caller's is given
 * back). Nothing here reads or writes outside the planes an image describes. */
#ifndef BANDFX_H
#define BANDFX_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define BANDFX_API_VERSION 1

#ifndef BANDFX_API
#define BANDFX_API __attribute__((visibility("default")))
#endif

/* Layout codes. The eight the plug-in interface knows keep its numbers. */
enum bandfx_layout_code {
  BANDFX_LAYOUT_YUV420P = 0,    /* Y, U, V planes; chroma halved both ways */
  BANDFX_LAYOUT_RGB24 = 2,      /* R G B bytes */
  BANDFX_LAYOUT_BGR24 = 3,      /* B G R bytes ("Sketch" only; others refuse it) */
  BANDFX_LAYOUT_RGBA = 28,      /* R G B A */
  BANDFX_LAYOUT_BGRA = 30,      /* B G R A */
  BANDFX_LAYOUT_YUVA420P = 35,  /* as YUV420P, plus a full-size alpha plane 3 */
  BANDFX_LAYOUT_RGB0 = 296,     /* R G B filler */
  BANDFX_LAYOUT_BGR0 = 298,     /* B G R filler */
  BANDFX_LAYOUT_YUV422P = 1024, /* chroma halved across, full height */
  BANDFX_LAYOUT_YUVA422P = 1025,
  BANDFX_LAYOUT_YUV444P = 1026, /* chroma at full size */
  BANDFX_LAYOUT_YUVA444P = 1027,
  BANDFX_LAYOUT_GRAY8 = 1028,   /* one plane of luma */
  BANDFX_LAYOUT_NV12 = 1029,    /* Y plane, then one plane of U V pairs (4:2:0) */
  BANDFX_LAYOUT_NV21 = 1030,    /* Y plane, then one plane of V U pairs (4:2:0) */
  BANDFX_LAYOUT_YUYV422 = 1031, /* Y0 U Y1 V per two pixels */
  BANDFX_LAYOUT_UYVY422 = 1032, /* U Y0 V Y1 per two pixels */
  BANDFX_LAYOUT_ARGB = 1033,    /* A R G B */
  BANDFX_LAYOUT_ABGR = 1034,    /* A B G R */
  BANDFX_LAYOUT_0RGB = 1035,    /* filler R G B */
  BANDFX_LAYOUT_0BGR = 1036,    /* filler B G R */
  /* Samples of 10, 12 or 16 bits in little-endian 16-bit words, the value in
   * the low bits (P010: in the top ten, the bits below zero). */
  BANDFX_LAYOUT_YUV420P10 = 1037,
  BANDFX_LAYOUT_YUV420P12 = 1038,
  BANDFX_LAYOUT_YUV420P16 = 1039,
  BANDFX_LAYOUT_YUV422P10 = 1040,
  BANDFX_LAYOUT_YUV422P12 = 1041,
  BANDFX_LAYOUT_YUV422P16 = 1042,
  BANDFX_LAYOUT_YUV444P10 = 1043,
  BANDFX_LAYOUT_YUV444P12 = 1044,
  BANDFX_LAYOUT_YUV444P16 = 1045,
  BANDFX_LAYOUT_YUVA420P10 = 1046,
  BANDFX_LAYOUT_YUVA420P16 = 1047,
  BANDFX_LAYOUT_YUVA422P10 = 1048,
  BANDFX_LAYOUT_YUVA422P12 = 1049,
  BANDFX_LAYOUT_YUVA422P16 = 1050,
  BANDFX_LAYOUT_YUVA444P10 = 1051,
  BANDFX_LAYOUT_YUVA444P12 = 1052,
  BANDFX_LAYOUT_YUVA444P16 = 1053,
  BANDFX_LAYOUT_GRAY10 = 1054,
  BANDFX_LAYOUT_GRAY16 = 1055,
  BANDFX_LAYOUT_RGB48 = 1056,     /* R G B words */
  BANDFX_LAYOUT_BGR48 = 1057,     /* B G R words (every effect takes it) */
  BANDFX_LAYOUT_RGBA64 = 1058,
  BANDFX_LAYOUT_BGRA64 = 1059,
  BANDFX_LAYOUT_RGB48_10 = 1060,  /* R G B words of 10 bits: the work layout of GBRP10 */
  BANDFX_LAYOUT_RGB48_12 = 1061,  /* R G B words of 12 bits: the work layout of GBRP12 */
  BANDFX_LAYOUT_P010 = 1062,      /* Y words, then U V word pairs (4:2:0), values in the top 10 bits */
  BANDFX_LAYOUT_P016 = 1063,
  BANDFX_LAYOUT_GBRP10 = 1064,    /* G, B, R planes of words */
  BANDFX_LAYOUT_GBRP12 = 1065,
  BANDFX_LAYOUT_GBRP16 = 1066
};

/* Results: 0, or one of these (bandfx_error_text describes each). */
enum bandfx_result {
  BANDFX_OK = 0,
  BANDFX_ERROR_EFFECT = -1,   /* no effect of that name */
  BANDFX_ERROR_LAYOUT = -2,   /* a layout code no path knows, or one the effect does not take */
  BANDFX_ERROR_IMAGE = -3,    /* a null image, a size below 1, a missing plane or a line size shorter than a row */
  BANDFX_ERROR_MISMATCH = -4, /* destination and source differ in layout, width or height */
  BANDFX_ERROR_OVERLAP = -5,  /* destination and source share bytes */
  BANDFX_ERROR_MEMORY = -6,   /* working memory could not be had */
  BANDFX_ERROR_FIELD = -7,    /* no field of that name, or a null block */
  BANDFX_ERROR_ARGUMENT = -8, /* a null or out-of-range argument */
  BANDFX_ERROR_BIG_ENDIAN = -9, /* a big-endian layout of 16-bit samples ("yuv420p10be") */
  BANDFX_ERROR_DEPTH = -10,     /* a sample depth the effects do not take ("yuv420p9le", "gbrp14le") */
  BANDFX_ERROR_ALIGNMENT = -11  /* 16-bit samples whose plane pointer or line size is odd */
};

/* One frame: plane p's row y starts at data[p] + y * linesize[p] (a negative
 * line size walks the plane bottom-up). Planes a layout does not use are not
 * read. */
typedef struct bandfx_image {
  uint8_t* data[4];
  int linesize[4];
  int width;
  int height;
  int layout; /* a bandfx_layout_code */
} bandfx_image;

/* Options of a render call; a null pointer means all zero. */
typedef struct bandfx_render_options {
  /* "Ground Glass": non-zero makes the grain a function of the seed and the
   * sample's place, so every split, thread and machine gives the same bytes;
   * zero draws it from the calling thread's generator. */
  int seeded;
  uint64_t seed;
} bandfx_render_options;

/* ---- Layouts ---- */

/* The number of layouts of byte samples, and the code of the one at `index`
 * (0 .. count - 1, -1 outside), in the order lists show them. */
BANDFX_API int bandfx_layout_count(void);
BANDFX_API int bandfx_layout_at(int index);

/* The same for the layouts of 16-bit samples (10, 12 or 16 bits). */
BANDFX_API int bandfx_deep_layout_count(void);
BANDFX_API int bandfx_deep_layout_at(int index);

/* FFmpeg's name of a layout ("yuv422p", "nv12", "gray", "yuv420p10le"),
 * null when unknown; and the code of a name, -1 when unknown. */
BANDFX_API const char* bandfx_layout_name(int layout);
BANDFX_API int bandfx_layout_by_name(const char* name);

/* The code of a name stored through `layout`, with the reason a name is
 * refused: BANDFX_ERROR_BIG_ENDIAN ("rgb48be"), BANDFX_ERROR_DEPTH
 * ("yuv420p9le", "gray12le"), BANDFX_ERROR_LAYOUT (any other unknown name). */
BANDFX_API int bandfx_layout_find(const char* name, int* layout);

/* Bits of a sample's value (8, 10, 12, 16) and bytes of a sample (1, 2); 0
 * when unknown. A 16-bit word with bits set above the depth reads as the
 * largest value. */
BANDFX_API int bandfx_layout_depth(int layout);
BANDFX_API int bandfx_layout_sample_bytes(int layout);

/* Planes a layout uses (0 when unknown). */
BANDFX_API int bandfx_layout_planes(int layout);

/* The picture part of plane `plane` of a width x height frame: bytes per row
 * and rows, stored through the pointers; BANDFX_ERROR_LAYOUT or
 * BANDFX_ERROR_ARGUMENT (a plane the layout lacks, a size below 1). A
 * YUYV422 or UYVY422 row of an odd width ends on a whole pixel pair. */
BANDFX_API int bandfx_plane_size(int layout, int plane, int width, int height, int64_t* row_bytes, int* rows);

/* The layout the effects run in for `layout`: itself, or for the repacked
 * layouts (NV12, NV21 -> YUV420P; YUYV422, UYVY422 -> YUV422P; ARGB -> RGBA,
 * ABGR -> BGRA, 0RGB -> RGB0, 0BGR -> BGR0; P010 -> YUV420P10, P016 ->
 * YUV420P16; GBRP10, GBRP12, GBRP16 -> RGB48 words of their depth) the one
 * whose samples they hold;
 * -1 when unknown. */
BANDFX_API int bandfx_layout_work(int layout);

/* 2 when bands of the layout that run at the same time must start on even
 * rows (4:2:0 layouts), 1 otherwise; 0 when unknown. */
BANDFX_API int bandfx_band_step(int layout);

/* ---- Effects and their settings ---- */

/* The number of effects and the name of the one at `index` (null outside). */
BANDFX_API int bandfx_effect_count(void);
BANDFX_API const char* bandfx_effect_name(int index);

/* 1 when `effect` renders frames of `layout`, 0 when it does not (BGR24 is
 * taken by "Sketch" only), BANDFX_ERROR_EFFECT for an unknown name. */
BANDFX_API int bandfx_effect_takes(const char* effect, int layout);

/* A new settings block for `effect` at `strength` (0 .. 10000), its size
 * stored through `size` (may be null); null for an unknown name, an effect
 * without settings ("Comicbook", "Stretch": they pass frames through, and
 * render with a null block) or when memory runs out. */
BANDFX_API void* bandfx_block_new(const char* effect, int strength, int* size);
BANDFX_API void bandfx_block_free(void* block);

/* The fields of an effect's block: their number, and the name of the one at
 * `index` (null outside). */
BANDFX_API int bandfx_field_count(const char* effect);
BANDFX_API const char* bandfx_field_name(const char* effect, int index);

/* Sets or reads field `field` of a block of `effect`; an integer field takes
 * the value truncated toward zero. 0, BANDFX_ERROR_EFFECT or
 * BANDFX_ERROR_FIELD. */
BANDFX_API int bandfx_block_set(const char* effect, void* block, const char* field, double value);
BANDFX_API int bandfx_block_get(const char* effect, const void* block, const char* field, double* value);

/* ---- Rendering ---- */

/* Fills rows first_row .. first_row + row_count - 1 of `dst` (with the chroma
 * rows they own) from `src` with `effect` under `block` (null: the frame
 * passes through). The band is cut to the frame; a row_count of 0 or less
 * writes nothing. Both images must have the same layout and size and share
 * no bytes. A repacked layout reads the whole source into its work layout on
 * each call: a host that renders one frame in many bands converts once with
 * bandfx_convert_rows, renders the work layout and converts back. */
BANDFX_API int bandfx_render_band(const char* effect, const void* block, const bandfx_image* dst,
                                  const bandfx_image* src, int first_row, int row_count,
                                  const bandfx_render_options* options);

/* Converts rows first_row .. first_row + row_count - 1 (with the chroma rows
 * they own, as a render band does) between a repacked layout and its work
 * layout, in either direction, or copies them when both layouts are the same.
 * Both images must have the same size and share no bytes. */
BANDFX_API int bandfx_convert_rows(const bandfx_image* dst, const bandfx_image* src, int first_row,
                                   int row_count);

/* One line describing a result code, never null. */
BANDFX_API const char* bandfx_error_text(int result);

/* The same functions' types, for hosts that look them up with dlsym. */
typedef int (*bandfx_render_band_fn)(const char*, const void*, const bandfx_image*, const bandfx_image*, int, int,
                                     const bandfx_render_options*);
typedef int (*bandfx_convert_rows_fn)(const bandfx_image*, const bandfx_image*, int, int);
typedef void* (*bandfx_block_new_fn)(const char*, int, int*);
typedef void (*bandfx_block_free_fn)(void*);
typedef int (*bandfx_layout_by_name_fn)(const char*);

#ifdef __cplusplus
} /* extern "C" */
#endif

#endif /* BANDFX_H */
