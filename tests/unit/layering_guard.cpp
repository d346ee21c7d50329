// Compiled by a test as if it were part of a layer or backend: it must not build.
#include "core/image.h"
#include LAYERING_GUARD_HEADER
