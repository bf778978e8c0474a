// The registration run (PPK file kind 21) as one step: the register's lock, the step's journal,
// and the finishing or undoing of a run that a stop cut short.
//
// A registration run lists employees in a file and sets them "W"; both happen under the lock
// of the register (the file PPK_REJ.LCK beside MAIN, which also names the station holding it).
// Once the employees are chosen (each record locked) the step is journalled (PPK_REJ.JRN beside
// MAIN: the file's name, its folder and station, its temporary name and every listed employee
// with the values it had), then:
//     the file is made whole under its temporary name             journal: FILE <size> <identity>
//     the listed employees are set "W" with the generation date
//     the file goes in place                           journal: PLACING before, PLACED after
//     the PPK_RAP row                                             journal: LOGGING
//     the two journal entries 510 of the suite's journal          journal: RAPORT
//     the step's journal is removed.
// A run stopped anywhere is settled by the next run or the next start of the register, as its
// journal says: a run stopped before PLACING never put its file in place and is undone (its
// temporary file goes, the statuses written for it go back); from PLACING on the step is
// finished (the rename made if it was not, statuses, log row, journal entries, each done once),
// whether the file is still in its folder or has been sent and moved away meanwhile, where it is
// known that the file went in place or is about to (below).  The journal
// records the file's folder as the writer resolved it (through the writer's own drives), the
// writer's station and the file's identity (size and content): only a run stopped between
// PLACING and PLACED needs that folder.  A station settles it where it sees that very folder or
// finds that very file, and finishes it there when the folder holds the file under its name or
// its temporary name.  Where the folder is out of sight or gone, holds neither the file nor its
// temporary file (whether the rename came cannot be known: a folder's device and inode numbers
// prove nothing), or the file cannot be given its name, the clerk is told what was found, the
// file, the folder and the station that ran the run, and chooses: wait (registrations and the
// runs that read the statuses wait, as for a registration in flight), finish it as placed (the
// file taken for sent), or withdraw it (its employees get
// their statuses of before it back; the file must not be sent, and the station that ran it is
// told so at its next opening of the register).  The two entries 510 are written once each; one
// that cannot be written (told by RAPORT) keeps the journal at its stage and is written by the
// next settling, the registration standing meanwhile (only a new registration waits for it).
// Unless the clerk withdraws a run or finishes it by hand, every employee set "W" by a
// registration run is thus in the one file the run put in place, and nobody of a file put in
// place is registered again.
//
//     viadur::RegisterLock lock;
//     if (!lock.take()) { tell(lock.refusal()); return; }
//     viadur::settle_registration();
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "xb/durable.h"
#include "xb/workarea.h"

namespace viadur {

// The folder of the register's lock and journal: the folder of the employee table MAIN.
std::string register_folder();

// Locks an employee's record of MAIN (added to the locks held), tried for about a second.
bool lock_employee_record(xb::WorkArea& m, uint32_t rec);

// The lock of the PPK register, held for a whole registration run (and while an interrupted one
// is settled).  It ends with the object or with the process, however the process ends.
class RegisterLock {
public:
    RegisterLock() = default;
    ~RegisterLock();
    RegisterLock(const RegisterLock&) = delete;
    RegisterLock& operator=(const RegisterLock&) = delete;

    // Takes the lock (tried for about a second); false when another station holds it (a
    // registration, or file runs reading the statuses), or when the lock file cannot be made
    // (refusal() says which).  The holder's operator, host, process
    // and time are written into the lock file for the stations refused.
    bool take();
    bool held() const { return fd_ >= 0; }
    // The message for a refused lock (stored text, "a`" notation), naming who holds it.
    const std::string& refusal() const { return refusal_; }

private:
    int fd_ = -1;
    std::string refusal_;
};

// The lock of a PPK file run that reads the employees' PPK statuses (every kind but the
// registration and the imports), held while it reads them: the register's lock shared, so that
// such runs go side by side while a registration waits for them, and they for it.  Its statuses
// are thus never those of a registration in flight.
class StatusReadLock {
  public:
    StatusReadLock() = default;
    ~StatusReadLock();
    StatusReadLock(const StatusReadLock&) = delete;
    StatusReadLock& operator=(const StatusReadLock&) = delete;

    // Takes the lock (tried for about a second).  False when a live station runs a registration
    // (refusal() names it, as the registration's own refusal does) or the lock file cannot be
    // made; a registration left unfinished by a stopped run is settled first (the user told as
    // at the register's start), and one that cannot be settled now refuses the run (the user
    // told why, refusal() empty); one whose entries of the suite's journal alone wait does not
    // (its statuses are final).
    bool take();
    const std::string& refusal() const { return refusal_; }

  private:
    int fd_ = -1;
    std::string refusal_;
};

// One employee of a registration run: the record, the number and the values it had before.
struct Registrant {
    uint32_t recno = 0;
    std::string nr_prac;   // as stored (5 characters)
    std::string old_ppk;   // one character
    int32_t old_date = 0;  // data_z_ppk before
};

// The plan of a registration run: the output file (a DOS-style path, as the run named it), the
// generation date, the format and whether the walk was whole (a walk cut by an error writes
// no PPK_RAP row), and the employees listed, each still locked by the caller.
struct RegistrationPlan {
    std::string path;
    int32_t data_gen = 0;
    int format = 0;
    bool log_row = true;
    std::vector<Registrant> employees;
};

// Carries out the step of a run whose employees are chosen and locked: `fill` writes the file's
// bytes (the header line and the records of `records_file`) under its temporary name, then the
// statuses, the place, the log row and the journal entries follow as above.  The employees'
// locks are released.  True when the step was done; false (the user told) when the journal or
// the file could not be written, the statuses then unchanged.  `records_file` names the record
// file only when it holds every record: a refusal says the records stay there (the caller keeps
// it); "" says that nothing was written and the run is to be made again.
// The file goes in place without replacing a file: one put under its name meanwhile stays, and
// the file goes in place under a name of its own (told, and named in the journal entries);
// `placed_as` receives the name as messages show it.
bool carry_out_registration(const RegistrationPlan& plan,
                            const std::function<bool(xb::OwnedTempFile&)>& fill,
                            const std::string& records_file, std::string* placed_as = nullptr);

// Settles a registration run left unfinished (its journal is there): finishes or undoes it and
// tells the user which.  The caller holds the register's lock.  A run whose file was being put
// in place where this station cannot finish it (the writer's folder not seen, or without the file
// and its temporary file, the file not to be given its name) is told,
// naming the file, the folder and the station that ran it, and the
// clerk chooses to wait, to finish it as placed or to withdraw it (MENU, then DECYZJA).  False
// when it could not be settled now (also an employee's record locked by another station, the
// journal unreadable, its entries of the suite's journal not written): the journal stays and the
// user has been told; true otherwise (also when there was nothing to do).
bool settle_registration();

// At the start of the register: settles an unfinished run when no station is running one (the
// lock free), and tells this station once of its runs that another station withdrew; a lock
// held elsewhere leaves everything to its holder.
void settle_registration_at_start();

// The entry of the suite's journal (RAPORT) with the stored text in Polish letters; false when
// it could not be written (the clerk told by RAPORT).
bool ppk_journal(int code, const std::string& stored_text);

// The PPK_RAP row of a written file (kind, records, format), or the message when its row
// cannot be locked.
void ppk_log_row(int kind, int count, int format);


}  // namespace viadur
