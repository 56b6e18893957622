#pragma once

namespace pikora {

// Maps the windows' designed fonts, which Linux does not have, to Japanese
// fonts that stand in for them, in their order of preference
// (QFont::substitutes), whether installed or not.
void substituteDesignFonts();

// Narrows the stand-ins to the installed ones, and has every window ask for
// them directly (askForStandIns). Reads the font list, as the first text
// drawn would; says on stderr if no stand-in is installed.
void resolveDesignFonts();

} // namespace pikora
