// The code-page marks of DBF tables (the language driver id at offset 29 of the header), for
// the codings of the code-page layer.
#include "xb/dbf.h"

namespace xb {

uint8_t codepage_mark(cp::CodePage coding) {
    switch (coding) {
        case cp::CodePage::Mazovia: return 0x69;
        case cp::CodePage::CP852: return 0x64;
        case cp::CodePage::CP1250: return 0xC8;
        case cp::CodePage::ISO8859_2:
        case cp::CodePage::UTF8: return 0;
    }
    return 0;
}

}  // namespace xb
