#pragma once

namespace pikora {

// Maps the windows' designed fonts, which Linux does not have, to the
// installed Japanese fonts that stand in for them, in their order of
// preference (QFont::substitutes). Says on stderr if there is none.
void substituteDesignFonts();

} // namespace pikora
