// The place of a folder as stations see it: the folders of the PPK files and the drives of the
// NFZ file are resolved through each station's own drives, so a run records where its file lies
// (FolderPlace) and a later station settles what the run left only where it sees that very
// folder.  Used by the PPK registration's journal and the notes of the staged output files,
// with what both of them need of the PPK folder's files: a name of its own beside a file, the
// question that lets the clerk settle what waits, and the test stops of the steps that write
// them.
//
//     std::optional<viadur::FolderPlace> p = viadur::folder_place("/mnt/c/PPK");
//     bool seen = p && viadur::sees_place(*p, p->folder);
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace viadur {

// Where a file lies as the run that wrote it resolved it: the folder's absolute host path, the
// machine that resolved it and the folder's identity there (device and inode).  The PPK folders
// and the drives of the NFZ file are resolved through each station's own drives (XB_DRIVE_C ...),
// so the same name may be two folders on two stations: a station sees the place only when the
// folder is there for it and is that very folder, i.e. resolved on the same machine
// (this_machine()) and with the same identity.  Numbers of devices and inodes mean nothing on
// another machine: there a place is never taken as seen.
struct FolderPlace {
    std::string folder;   // absolute host path, not resolved through links
    std::string machine;  // this_machine() of the station that resolved it
    std::string id;       // "<device>:<inode>"
    // "<machine> <TAB> <id>" (the folder is recorded beside it by the caller).
    std::string identity() const { return machine + "\t" + id; }
};
// The place of a host folder as this station resolves it; nullopt when it is not a folder here.
std::optional<FolderPlace> folder_place(const std::string& host_folder);
// Whether this station sees the recorded place under the host folder `here` (the recorded one,
// or the folder this station resolves the same name to).
bool sees_place(const FolderPlace& recorded, const std::string& here);
// This machine: "id:" and its machine id (/etc/machine-id, kept when the host is renamed), or
// without one "host:" and its host name.
std::string this_machine();
// This station as messages name it: its host name.
std::string this_station();
// Whether a DOS-style name of a file is resolved through this station's own drives (XB_DRIVE_C
// ...): a drive as in "C:\\PPK\\..." or "A:...", or a path from the root.  A name relative to the
// installation's folder is the same folder for every station.
bool through_own_drives(std::string_view dos_path);

// A name of its own for an output file whose name another file took: "-<n>" before the
// extension of the last name of the path ("SK2403_1.csv", 2 -> "SK2403_1-2.csv").
std::string numbered_name(const std::string& path, int n);
// The question (DECYZJA, default "Nie") with lines of comment below it that say what follows,
// each broken over as many lines as the window needs to show it whole; true for "Tak".
bool confirmed(const std::string& question, const std::vector<std::string>& comment);
// Test stops of the registration step: when the environment's XB_PPK_STOP_AT names this point,
// the process is killed there (as a power cut or a kill from outside would stop it).
void registration_stop_point(const char* name);

}  // namespace viadur
