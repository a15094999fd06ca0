// Comparison of version texts such as "1.2", "2.0b" or ".5".
#pragma once

// Negative when a is older than b, 0 when they are the same version, positive when a is newer.
//
// Each text reads as a list of numbers and a suffix letter: every run of decimal digits is one number; a "."
// met before the first number stands for a 0 (".5" is 0.5); an ASCII letter is the suffix (the last one wins);
// everything else is skipped. The lists compare number by number (the result is the difference of the first
// pair that differs); a list that is a proper beginning of the other is older (1.2 < 1.2.0); equal lists
// compare their suffix letters, no letter counting as 0 (2.0 < 2.0a < 2.0b). A null text reads as "".
int CompareVersions(const char* a, const char* b);
