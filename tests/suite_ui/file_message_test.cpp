// Messages that name a file name it within the installation first, the folder after it; the
// message window wraps a long folder over further lines instead of cutting it.
#include <filesystem>
#include <string>

#include "ui_support.h"
#include "xb/error.h"
#include "xzovant/xzovant.h"

namespace {

using ui_test::SuiteScreen;
using xb::Value;
namespace con = xb::con;

TEST_F(SuiteScreen, MissingTableIsNamedWithinAnInstallationOfALongPath) {
    std::string inst = dir + "/" + std::string(70, 'k') + "/instalacja/";
    std::filesystem::create_directories(inst + "FIRMA01");
    xb::Frame frame;
    xb::declare_private("_path_inst", Value(inst));
    xb::declare_private("_path_firma", Value(inst + "FIRMA01/"));
    EXPECT_THROW(xb::call("_OPEN_SET", {Value("MAIN"), Value("S")}), con::KeysExhausted);
    EXPECT_TRUE(on_screen("Brak zbioru FIRMA01/MAIN.DBF")) << vc.text();
    // The folder breaks after a separator: the long name on a line of its own, whatever the
    // folder above it.
    EXPECT_TRUE(on_screen(std::string(70, 'k') + "/")) << vc.text();
    EXPECT_TRUE(on_screen("instalacja/)")) << vc.text();
    EXPECT_FALSE(on_screen(" ..."));

    suite::FileInMessage f = suite::file_in_message(inst + "FIRMA01/MAIN.DBF");
    EXPECT_EQ(f.name, "FIRMA01/MAIN.DBF");
    EXPECT_EQ(f.folder_note(), " (" + inst + ")");
    // Elsewhere: the file's own name and its folder; a bare name has no folder.
    f = suite::file_in_message("/tmp/inne/kedupar.xpf");
    EXPECT_EQ(f.name + f.folder_note(), "kedupar.xpf (/tmp/inne/)");
    f = suite::file_in_message("tarvel.xpf");
    EXPECT_EQ(f.name + f.folder_note(), "tarvel.xpf");
}

}  // namespace
