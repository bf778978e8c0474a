// The common library's print layer: a printout goes to a device the user chooses, line by line,
// with the caller's page-title routine at the top of every page.
//
//     DEV();  WYB_URZ();                  // the caller's private `urzadzenie`: 0 none chosen
//     DEV_OPEN();
//     DEV_LINIA(line); ...                // dev_ll counts the page's lines, dev_ss the pages
//     DEV_EJECT();                        // the next line starts a page
//     DEV_CLOSE();
//
// Devices: 1 the screen (the printout is shown in the text viewer when the device is closed),
// 2 a file the user names.  Lines end with CR LF and a page with a form feed; the bytes are
// written as given (the data's coding; `_PRNN` gives fixed texts their letters).
//
// At the top of a page DEV_LINIA first calls the routine whose name the caller keeps in its
// private `tytul_proc` (when there is one).  Esc pressed while a printout runs asks whether to
// break it; a break raises PrintBreak out of DEV_LINIA, which the caller catches to end the
// printout early (it then still closes the device).
#pragma once

#include <stdexcept>
#include <string>

namespace suite {

class PrintBreak : public std::runtime_error {
  public:
    PrintBreak() : std::runtime_error("printout broken off by the user") {}
};

// The file the current (or last) printout was written to; "" before any.
const std::string& print_file();

}  // namespace suite
