// File access: file specifications, folders, and input and output on plain files. This header
// gathers the layer's public headers; include the one you need, or this one for all.
#pragma once

#include "fileaccess/fa_status.h"  // IWYU pragma: export
#include "fileaccess/fileio.h"     // IWYU pragma: export
#include "fileaccess/filespec.h"   // IWYU pragma: export
#include "fileaccess/folders.h"    // IWYU pragma: export
