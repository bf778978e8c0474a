// The demo's update: the installation records its version 1.0 in EXE\wersja.xpf, and the folder
// AKTUALIZACJA holds a release that brings it to 1.1 with the updater: its script (update.dat,
// stored scrambled, and update.ini, the plain text it was made from), a file to install, and
// the new form of the branch table ZAKLAD (with the field OPIS) that the script's conversion
// fills from the company's branch table and copies over it, with two index files.
//
//     cd <demo>/AKTUALIZACJA && updater -katalog <demo>
#include <filesystem>
#include <fstream>

#include "demo.h"
#include "updkit/szyfruj.h"
#include "xb/dbf.h"
#include "xb/error.h"
#include "xb/memfile.h"
#include "xb/workarea.h"

namespace suite {

namespace {

// The sample script, lines ended by CR LF on disk.
const char* const kScript[] = {
    "; Aktualizacja instalacji demonstracyjnej z wersji 1.0 do wersji 1.1.",
    "; Postac zapisana: updater -koduj update.ini update.dat",
    "[wer]",
    "u_zm1=EXE\\wersja.mem|wersja",
    "warunek={|| u_zm1 == \"1.0\"}",
    "[copy]",
    "NOWOSCI.TXT|EXE\\NOWOSCI.TXT",
    "[dbase]",
    "src_base=ZAKLAD.DBF|nowy",
    "dst_base=FIRMA01\\ZAKLAD.DBF|stary",
    "index=nowy|ZAKL_NAZ|UPPER(nazwa)",
    "index=nowy|ZAKL_MIA|miasto+zaklad",
    "war_we={|| stary->(FIELDPOS(\"OPIS\")) == 0}",
    "base_blok={|| nowy->(_DB_ZAP()), .T.}",
    "rek_pocz={|| DBSELECTAREA(\"stary\"), DBGOTOP(), .T.}",
    "rek_blok={|| nowy->(DBAPPEND()), nowy->(WRITE_REKORD(stary->(READ_REKORD())))}",
    "rek_blok={|| nowy->opis := ALLTRIM(stary->nazwa) + \", \" + ALLTRIM(stary->miasto)}",
    "kon_copy=ZAKLAD.DBF|FIRMA01\\ZAKLAD.DBF",
    "kon_copy=ZAKL_NAZ.CDX|FIRMA01\\ZAKL_NAZ.CDX",
    "kon_copy=ZAKL_MIA.CDX|FIRMA01\\ZAKL_MIA.CDX",
    "-",
    "[wer]",
    "u_zm1=EXE\\wersja.mem|wersja|1.1",
    "[koniec]",
    "ok={|| KOM({\"Aktualizacja do wersji 1.1 zakonczona.\", \"Baza ZAKLAD ma nowe pole OPIS.\"})}",
    "blad={|| KOM(\"Aktualizacja nie zostala wykonana.\")}",
};

void write_bytes(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
    if (!out) throw xb::Error(xb::ErrCode::Create, "create error", path);
}

void write_update(const DemoContext& c) {
    std::string exe = c.inst + "EXE/", release = c.inst + "AKTUALIZACJA/";
    std::filesystem::create_directories(exe);
    std::filesystem::create_directories(release);
    xb::write_memory_file(exe + "wersja.xpf", {{"WERSJA", xb::Value("1.0")}});

    std::string plain;
    for (const char* line : kScript) plain += std::string(line) + "\r\n";
    write_bytes(release + "update.ini", plain);
    write_bytes(release + "update.dat", patch::stored_update_script(plain));
    write_bytes(release + "NOWOSCI.TXT",
                "Wersja 1.1 instalacji demonstracyjnej.\r\n"
                "Baza ZAKLAD ma pole OPIS: nazwe i miasto oddzialu.\r\n");

    // The new form of ZAKLAD: its fields as the installation has them, and OPIS.
    std::vector<xb::FieldSpec> fields;
    {
        bool refused = false;
        auto zaklad = xb::DbfFile::open(c.firma + "ZAKLAD.DBF", true, true, &refused);
        if (!zaklad) throw xb::Error(xb::ErrCode::Open, "open error", c.firma + "ZAKLAD.DBF");
        for (const auto& f : zaklad->fields()) fields.push_back({f.name, f.type, f.len, f.dec});
    }
    fields.push_back({"OPIS", 'C', 60, 0});
    xb::create_table(release + "ZAKLAD.DBF", fields);
}

const DemoPart part(900, write_update);

}  // namespace

}  // namespace suite
