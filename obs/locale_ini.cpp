// SPDX-License-Identifier: MIT
// Prints data/locale/en-US.ini: the module's strings in English, from the
// descriptors (a test compares the file kept in the tree with this output).
#include <cstdio>

#include "obs/filter.h"

int main() {
  for (const bandfx::obs::LocaleText& t : bandfx::obs::locale_texts()) {
    std::printf("%s=\"%s\"\n", t.key.c_str(), t.english.c_str());
  }
  return 0;
}
