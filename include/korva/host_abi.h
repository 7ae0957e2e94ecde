/* The binary interface between a host and the plug-in.
 *
 * A host loads the plug-in library, calls its one export `FourDPackex` with an initialisation
 * selector (-1 or -200) and an initialisation block that carries the host callback, and then calls it
 * once per command with the command's selector (1 ... 24), its parameter list and its result
 * location. The plug-in reaches everything else of the host through the callback.
 *
 * This is a plain C header; korva-host and the tests drive the plug-in through it alone.
 *
 * ---- The entry point --------------------------------------------------------------------------
 *
 *   void FourDPackex(int32_t selector, void* block, void* data, int32_t* result)
 *
 *   On 32-bit Windows it is stdcall (the callee removes its four 32-bit arguments) and exported
 *   undecorated. For a command, `block` is the parameter list: an array of pointers, parameter N
 *   (from 1) at index N-1, each pointing at the parameter's record below. `data` is passed through
 *   and never read. `result` points at the long the command returns; a command used as a procedure
 *   leaves it untouched. Selectors other than -1, -200 and 1 ... 24 run nothing and read nothing.
 *
 * ---- The initialisation block (selectors -1 and -200) ------------------------------------------
 *
 *   An array of words: 32-bit on 32-bit builds (byte offsets 0x10 and 0x14), pointer-sized on 64-bit
 *   builds (the same indices).
 *
 *   INDEX  DESCRIPTION
 *   0..3   host's own; the plug-in does not touch them
 *   4      written by the plug-in: KORVA_INIT_ANSWER (0x660)
 *   5      read by the plug-in: the host callback (KorvaHostCallback); a later initialisation
 *          replaces the kept callback
 *
 * ---- Parameter records -------------------------------------------------------------------------
 *
 *   kind        the pointer in the parameter list points at
 *   long        int32_t, read and written in place
 *   text        KorvaText; its units are read in place up to the zero unit; the plug-in changes a
 *               text only through KORVA_OP_REPLACE_TEXT
 *   text array  KorvaArray of kind KORVA_ARRAY_TEXT; the plug-in copies the record out, changes the
 *   long array  copy only through the array operations, and copies it back into the parameter
 *
 * ---- The callback -----------------------------------------------------------------------------
 *
 *   void callback(int32_t operation, void* area)
 *
 *   `area` points at the operation's area below; every area begins with the 16-bit error word,
 *   which the host sets on return (0 success, negative failure). The plug-in keeps the last error
 *   word it saw (its "last host error").
 */
#ifndef KORVA_HOST_ABI_H
#define KORVA_HOST_ABI_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#if defined(_WIN32) && !defined(_WIN64)
#define KORVA_STDCALL __stdcall
#else
#define KORVA_STDCALL
#endif

/* One UTF-16 code unit. */
typedef uint16_t KorvaUnichar;

/* The plug-in's entry point. */
typedef void(KORVA_STDCALL* KorvaEntryPoint)(int32_t selector, void* block, void* data,
                                             int32_t* result);
#define KORVA_ENTRY_NAME "FourDPackex"

#define KORVA_SELECTOR_INIT (-1)
#define KORVA_SELECTOR_INIT_ALT (-200)
#define KORVA_INIT_ANSWER_INDEX 4
#define KORVA_INIT_CALLBACK_INDEX 5
#define KORVA_INIT_ANSWER 0x660

/* The host callback. */
typedef void(KORVA_STDCALL* KorvaHostCallback)(int32_t operation, void* area);

/* A host Unicode text.
 *
 * OFFSET(32/64) FIELD    DESCRIPTION
 * 0  / 0        units    UTF-16 units ended by a zero unit; owned by the host; NULL = no text
 * 4  / 8        length   number of units before the zero unit
 * 8  / 12       host     the host's own word; the plug-in never reads it
 *
 * A text the plug-in receives from KORVA_OP_NEW_TEXT belongs to the plug-in until it hands it to
 * KORVA_OP_WRITE_TEXT_ELEMENT (the array then owns it) or disposes of it with KORVA_OP_FREE_TEXT. */
typedef struct KorvaText {
  KorvaUnichar* units;
  int32_t length;
  int32_t host;
} KorvaText;

/* Array kinds. */
#define KORVA_ARRAY_TEXT 1
#define KORVA_ARRAY_LONG 2

/* A host array variable: elements 0 to count (element 0 is the host's and is never filled by the
 * plug-in).
 *
 * OFFSET(32/64) FIELD     DESCRIPTION
 * 0  / 0        kind      KORVA_ARRAY_TEXT or KORVA_ARRAY_LONG
 * 4  / 4        count     n: the elements are 1 ... n
 * 8  / 8        current   the selected element (host's own; kept as it is)
 * 12 / 16       storage   the host's storage of the elements; the plug-in never reads it */
typedef struct KorvaArray {
  int32_t kind;
  int32_t count;
  int32_t current;
  void* storage;
} KorvaArray;

/* ---- Operation codes and their areas ---------------------------------------------------------- */

/* Makes a new host text holding a copy of `units` (ended by a zero unit). On success `text` is the
 * new text (owned by the caller, see KorvaText). */
#define KORVA_OP_NEW_TEXT (-612)
typedef struct KorvaNewTextArea {
  int16_t error;
  const KorvaUnichar* units;
  KorvaText text; /* out */
} KorvaNewTextArea;

/* Replaces the units of `text` by a copy of `units` (ended by a zero unit). */
#define KORVA_OP_REPLACE_TEXT (-613)
typedef struct KorvaReplaceTextArea {
  int16_t error;
  KorvaText* text;
  const KorvaUnichar* units;
} KorvaReplaceTextArea;

/* Disposes of a text made by KORVA_OP_NEW_TEXT; `text` is left without units. */
#define KORVA_OP_FREE_TEXT (-614)
typedef struct KorvaFreeTextArea {
  int16_t error;
  KorvaText* text;
} KorvaFreeTextArea;

/* The path of the folder that holds the host's Plugins folder, ending with a path separator, as a
 * host text owned by the caller (dispose of it with KORVA_OP_FREE_TEXT). */
#define KORVA_OP_HOST_FOLDER (-411)
typedef struct KorvaHostFolderArea {
  int16_t error;
  KorvaText text; /* out */
} KorvaHostFolderArea;

/* Resizes `array` to elements 1 ... count. New text elements are empty texts, new long elements 0;
 * elements beyond the new count are disposed of. */
#define KORVA_OP_RESIZE_ARRAY (-2001)
typedef struct KorvaResizeArrayArea {
  int16_t error;
  KorvaArray* array;
  int32_t count;
} KorvaResizeArrayArea;

/* Element `index` of a text array: `units` points at the element's units (owned by the array,
 * valid until the array changes), or at an empty text when the index lies outside 0 ... count or
 * the array holds no texts. */
#define KORVA_OP_READ_TEXT_ELEMENT (-2002)
typedef struct KorvaReadTextElementArea {
  int16_t error;
  const KorvaArray* array;
  int32_t index;
  const KorvaUnichar* units; /* out */
  int32_t length;            /* out */
} KorvaReadTextElementArea;

/* Element `index` of a text array becomes `text` (the array takes it over and disposes of the
 * element's previous text). Outside 0 ... count or for another kind of array nothing changes, the
 * error word is negative and the text stays the caller's. */
#define KORVA_OP_WRITE_TEXT_ELEMENT (-2003)
typedef struct KorvaWriteTextElementArea {
  int16_t error;
  KorvaArray* array;
  int32_t index;
  KorvaText text;
} KorvaWriteTextElementArea;

/* Element `index` of a long array becomes `value`; ignored outside 0 ... count or for another kind
 * of array. */
#define KORVA_OP_WRITE_LONG_ELEMENT (-2004)
typedef struct KorvaWriteLongElementArea {
  int16_t error;
  KorvaArray* array;
  int32_t index;
  int32_t value;
} KorvaWriteLongElementArea;

/* Reads element `index` of a long array (0 outside 0 ... count or for another kind of array). */
#define KORVA_OP_READ_LONG_ELEMENT (-2005)
typedef struct KorvaReadLongElementArea {
  int16_t error;
  const KorvaArray* array;
  int32_t index;
  int32_t value; /* out */
} KorvaReadLongElementArea;

#ifdef __cplusplus
}
#endif

#endif /* KORVA_HOST_ABI_H */
