// What every GMime user of the program shares: GMime set up once, owning pointers for
// GObjects and GLib strings, and the lenient parser options that real-world mail needs.
#pragma once

#include <gmime/gmime.h>

#include <memory>

namespace qm {

struct TGObjectUnref {
    void operator()(gpointer object) const {
        if (object) g_object_unref(object);
    }
};
struct TGFree {
    void operator()(gpointer memory) const { g_free(memory); }
};
template <class T> using TGPtr = std::unique_ptr<T, TGObjectUnref>;
using TGChars = std::unique_ptr<char, TGFree>;

// GMime initialised, once per process.
void EnsureGMime();

// GMime initialised once per process, with parser options that read addresses, encoded
// words and parameters loosely and take 8-bit text as UTF-8 when it is, else Windows-1252.
// They live as long as the process. Throws std::runtime_error when GMime cannot set them up.
GMimeParserOptions* LenientMimeOptions();

} // namespace qm
