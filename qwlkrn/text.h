// The host's number conventions behind its text services (INTERNATIONALIZEFMT,
// PRETTYNUMBER, MYATOF, MYATOL): the user's decimal and thousands separators,
// taken from the user's locale without touching the process's global locale.
#pragma once

namespace qw {

struct NumberSeparators {
    char chDecimal;
    char chThousands;
};

// The separators in use. A locale separator that is not a single byte (or
// that could not stand in a number or a format) is replaced by '.' for the
// decimal and ',' for the thousands; when both would be equal the thousands
// separator becomes the other of '.' and ','.
NumberSeparators GetNumberSeparators();
// The separators of the user's locale (LC_NUMERIC), whatever is set above.
NumberSeparators UserLocaleSeparators();

// Use these separators instead of the locale's (the command line sets '.' and ','; tests), with the same
// replacements as above. (0, 0) goes back to the locale's.
void SetNumberSeparators(char chDecimal, char chThousands);

}  // namespace qw
