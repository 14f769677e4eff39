// How much slower this build's code runs than a plain build's. The sanitizer builds run it 2 to 15
// times slower, and on a loaded machine their threads also wait longer for a core. A wait that a
// test or tool wants never to reach, and a pace that must stay far below such a wait, are made
// kSlowdown times longer in them (the build defines TB_SANITIZED_BUILD).
#pragma once

namespace tbtools {

#ifdef TB_SANITIZED_BUILD
inline constexpr int kSlowdown = 5;
#else
inline constexpr int kSlowdown = 1;
#endif

}  // namespace tbtools
