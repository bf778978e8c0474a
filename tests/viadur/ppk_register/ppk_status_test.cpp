// The PPK status changes: one table of cases over the transitions (letter, status and dates
// before, the user's answers) checking the record's new fields, the journal entries and the
// dialogs shown; the record lock held by another station; a record changed by another
// station while the user was answering.
//
// The dialogs are replaced by a script: every question, message and date entry takes the next
// answer and is written down.
#include <deque>
#include <optional>

#include "ppk_fixture.h"
#include "xb/codepage.h"
#include "ppk_register/wybrppk.h"

namespace ppk_test {
namespace {

// Z0 is the registration date most rows start from; it shows as 20191001 in their expected journal
// lines.
const int32_t Z0 = jd(2019, 10, 1);
// R0 is the resignation date most rows start from; it shows as 20240315 in their expected journal
// lines.
const int32_t R0 = jd(2024, 3, 15);

// The answers the user gives, one per dialog: "y"/"n" to a question, "ok"/"esc" to close a
// message, a date "dd.mm.yyyy" or "esc" in a date entry.
std::deque<std::string> g_answers;
// Each fake dialog appends one entry, in call order: "Q:" for a question (question|first line of
// text), "M:" for a message, "D:" for a date entry (prompt=offered date as dtos). Case::log is
// compared with it exactly.
std::vector<std::string> g_log;
// fake_eddate clears this before calling it, so it fires once even if the callback itself reaches
// a date entry. SetUp and TearDown also reset it, so a callback a row never triggered cannot reach
// the next row.
std::function<void()> g_on_date;  // runs at the first date entry (another station's change)

// When the queue is empty it throws with the dialog's text in the message, so a row that meets
// more dialogs than it scripted fails. Transition checks that the queue ends empty, so surplus
// answers fail too.
std::string next_answer(const std::string& what) {
    if (g_answers.empty()) throw std::runtime_error("no answer left for " + what);
    std::string a = g_answers.front();
    g_answers.pop_front();
    return a;
}

// Dialog text comes either as one value or as an array of lines. Only the first line is logged,
// and an empty array logs as an empty string.
std::string first_line(const xb::Value& v) {
    if (v.is_array()) return v.arr()->items.empty() ? std::string() : v.arr()->items[0].as_text();
    return v.as_text();
}

// Replaces DECYZJA. It logs the second argument (the question) and the first line of the fifth,
// and returns .T. only for "y". The last key becomes 27 for "esc" and 13 for anything else, so "n"
// is a No given with Enter.
xb::Value fake_decyzja(xb::Args& a) {
    g_log.push_back("Q:" + a[1].as_text() + "|" + first_line(a[4]));
    std::string ans = next_answer(a[1].as_text());
    xb::con::set_last_key(ans == "esc" ? 27 : 13);
    return xb::Value(ans == "y");
}

// Replaces KOM3. It logs the message's first line, takes one answer, and sets the last key to 27
// for "esc" and 13 for any other answer. It returns an empty value.
xb::Value fake_kom3(xb::Args& a) {
    g_log.push_back("M:" + first_line(a[0]));
    xb::con::set_last_key(next_answer(first_line(a[0])) == "esc" ? 27 : 13);
    return {};
}

// Replaces EDDATE. The first argument is the offered date and the second is the prompt, and both
// are logged before any answer is taken.
xb::Value fake_eddate(xb::Args& a) {
    g_log.push_back("D:" + a[1].as_text() + "=" + xb::dtos(a[0].jd()));
    // The callback runs while the code under test is waiting in its first date entry. This lets
    // another station change the record between this station's read and its write, as the last
    // test needs.
    if (g_on_date) {
        auto f = std::move(g_on_date);
        g_on_date = nullptr;
        f();
    }
    std::string ans = next_answer(a[1].as_text());
    // On "esc" the offered date comes back unchanged with last key 27.
    // ResignationDateEditEscPutsItBack, for example, expects R0 kept and no journal entry. Any
    // other answer is parsed by ctod as dd.mm.yyyy and returned with key 13.
    if (ans == "esc") {
        xb::con::set_last_key(27);
        return a[0];
    }
    xb::con::set_last_key(13);
    return xb::Value::date(xb::ctod(ans));
}

// One row of the table: employee 1's status and registration/resignation dates before the change
// (0 for no date), the letter given to ppk_zmien, the scripted answers, and the expected status,
// dates, journal and dialog log afterwards.
struct Case {
    const char* name;
    // Status and expected status are one-character strings, where " " stands for no status.
    const char* ppk;
    int32_t z, r;
    const char* letter;
    std::vector<std::string> answers;
    const char* new_ppk;
    int32_t new_z, new_r;
    int code;                        // of the journal entries (0: none)
    std::vector<std::string> lines;  // journal texts (trailing blanks dropped)
    std::vector<std::string> log;    // dialogs, in order
};

// GoogleTest finds this overload through argument lookup and uses it in failure messages. It
// prints only the row's name instead of its vectors.
void PrintTo(const Case& c, std::ostream* os) {
    *os << c.name;
}

// The expected question entries keep the stored backtick notation. Unlike the journal lines,
// Transition compares g_log with no code-page conversion.
const char* Q1 =
    "Q:Czy usuna`c` status PPK i daty zgl`oszenia/rezygnacji?|Czyszczenie danych dot. PPK.";
const char* Q2 =
    "Q:Czy na pewno usuna`c` status PPK i daty zgl`oszenia/rezygnacji?|Zgl`oszenie jux` byl`o "
    "wysl`ane!";
const char* Q3 =
    "Q:Czy ja` usuna`c` i zmienic` status na zgl`oszenie?|Jest jux` wprowadzona data zl`ox`enia "
    "rezygnacji z PPK!";
const char* Q4 =
    "Q:Czy na pewno zmienic` status PPK na rezygnacje`? |Zgl`oszenie jux` byl`o wysl`ane!";
const char* Q5 = "Q:Czy chcesz ja` zmienic`? |Data rezygnacji jest jux` wprowadzona!";
const char* Q6 =
    "Q:Czy na pewno zmienic` status PPK na wznowienie? |Pracownik zgl`osil` rezygnacje`!";
const char* Q8 =
    "Q:Czy na pewno zmienic` status PPK na wznowienie ? |Pracownik jux` wznowiony autozapisem po "
    "28.02.2023r. !";
const char* Q9 =
    "Q:Czy na pewno zmienic` status PPK? |Jex`eli chcesz zmienic` status z Z na W, pracownik";
const char* Q10 =
    "Q:Czy na pewno zmienic` status PPK na automatyczne wznowienie? |Pracownik zgl`osil` "
    "rezygnacje`!";
const char* Q11 =
    "Q:Czy na pewno chcesz edytowac` date` autozapisu (wznowienia)? |Pracownik jux` ma wprowadzony "
    "autozapis do systemu PPK !";
const char* EQ_Z = "Q:Czy mimo to ja` zostawic`? |Wpisana data jest ro`wna dacie zgl`oszenia!";
// The expected message entries hold "M:" plus the message's first line as fake_kom3 logs it.
// Leading and trailing blanks are part of the string, because the log comparison is exact.
const char* M1 =
    "M: Bl`e`dne dane. Sprawdz`, bo nie mox`e byc` pusta data R, gdy byl` jux` zgl`oszony!";
const char* M2 = "M: Pracownik jux` wznowiony autozapisem. Ma status A ! ";
const char* M3 = "M: Edycja daty wznowienia mox`liwa tylo, gdy status PPK nie jest pusty! ";
const char* M4 = "M: Pracownik zaznaczony do zgl`oszenia. Nie byl` jeszcze wysl`any z programu! ";
const char* M5 = "M: Pracownik jeszcze nie przysta`pil` do PPK. Wykonaj zgl`oszenie (Insert).";
const char* M6 = "M: Pracownik jux` przysta`pil` do PPK. Nie mox`na zmienic` statusu na autozapis!";
const char* EARLY_R = "M: Wpisana data rezygnacji jest starsza od daty zgl`oszenia! ";
const char* EARLY_W = "M: Wpisana data wznowienia jest starsza od daty rezygnacji! ";
const char* AUTO = "M: Autozapis mox`e byc` realizowany dopiero od 01.03.2023r.";
// Marks an empty date in a journal line: eight blanks, the width of a yyyymmdd date. For example,
// "dat.R " + B8 + "->20240531" is a resignation date going from none to 31 May 2024.
const std::string B8(8, ' ');

// Expected log entry of a date entry; an offered date of 0 means the entry opened on an empty
// date.
std::string D(const char* prompt, int32_t offered) {
    return std::string("D:") + prompt + "=" + xb::dtos(offered);
}
// Several Alt+A rows expect the entry to open on the current day. The string is built when cases()
// runs at instantiation, not when the row runs.
std::string today() {
    return xb::dtos(xb::today_jd());
}

// Rows are instantiated by name, so each name must be unique and a valid test name. Answers are
// consumed in log order. In ResumeBeforeResignationThenAgain: "y" answers Q6; 01.01.2024 precedes
// R0 and brings EARLY_W; "ok" closes that message; 16.03.2024 then becomes the new registration
// date.
std::vector<Case> cases() {
    // Date-entry prompts used by several rows. The registration and resumption date edits expect
    // prompts with a trailing blank and give them inline.
    const char* P1 = "Podaj date` rezygnacji z PPK:";
    const char* P2 = "Edycja daty rezygnacji z PPK:";
    const char* P3 = "Podaj date` wznowienia:";
    const char* P5 = "Podaj date` zgl`oszenia:";
    const char* P6 = "Podaj date` wznowienia (autozapisu):";
    const char* P7 = "Podaj date` automatycznego wznowienia:";
    // R22 (10 May 2022) lies before both 28.02.2023 and 01.03.2023. So in ReenrolFrom1March2023 it
    // is the 28.02.2023 answer that brings AUTO, and 01.03.2023 is then accepted.
    const int32_t R22 = jd(2022, 5, 10);
    return {
        // Ctrl+Del: clearing.
        {"ClearWithoutData", " ", 0, 0, "T", {}, " ", 0, 0, 0, {}, {}},
        {"ClearMarked",
         "Z",
         0,
         0,
         "T",
         {"y"},
         " ",
         0,
         0,
         504,
         {"1) st: Z->  dat.R " + B8 + "->", "2) dat.Z " + B8 + "->" + B8 + " prac:     1"},
         {Q1}},
        {"ClearRegisteredNeedsTwoYes",
         "W",
         Z0,
         0,
         "T",
         {"y", "y"},
         " ",
         0,
         0,
         504,
         {"1) st: W->  dat.R " + B8 + "->", "2) dat.Z 20191001->" + B8 + " prac:     1"},
         {Q1, Q2}},
        {"ClearReenrolledSecondNoKeeps",
         "A",
         Z0,
         R0,
         "T",
         {"y", "n"},
         "A",
         Z0,
         R0,
         0,
         {},
         {Q1, Q2}},
        {"ClearResignedFirstNoKeeps", "R", Z0, R0, "T", {"n"}, "R", Z0, R0, 0, {}, {Q1}},
        // Ins: marking for registration.
        {"MarkBlank", " ", 0, 0, "N", {}, "Z", 0, 0, 500, {" st:  ->Z prac:     1"}, {}},
        {"MarkResignedWithoutDates",
         "R",
         0,
         0,
         "N",
         {},
         "Z",
         0,
         0,
         500,
         {" st: R->Z prac:     1"},
         {}},
        {"MarkResignedWithResignationDate",
         "R",
         0,
         R0,
         "N",
         {"y"},
         "Z",
         0,
         0,
         500,
         {"1) st: R->Z dat.R 20240315->", "2) prac: 1 wczes`niej byl`o R"},
         {Q3}},
        {"MarkRegisteredDoesNothing", "W", 0, 0, "N", {}, "W", 0, 0, 0, {}, {}},
        {"MarkWithRegistrationDateDoesNothing", " ", Z0, 0, "N", {}, " ", Z0, 0, 0, {}, {}},
        // Alt+R: resignation.
        {"ResignRegistered",
         "W",
         Z0,
         0,
         "R",
         {"y", "31.05.2024"},
         "R",
         Z0,
         jd(2024, 5, 31),
         502,
         {"1) st: W->R dat.R " + B8 + "->20240531", "2) prac:     1 wczes`niej byl`o W"},
         {Q4, D(P1, 0)}},
        {"ResignOnTheRegistrationDayAfterConfirming",
         "A",
         Z0,
         0,
         "R",
         {"y", "01.10.2019", "n", "02.10.2019"},
         "R",
         Z0,
         jd(2019, 10, 2),
         502,
         {"1) st: A->R dat.R " + B8 + "->20191002", "2) prac:     1 wczes`niej byl`o W"},
         {Q4, D(P1, 0), EQ_Z, D(P1, Z0)}},
        {"ResignBeforeRegistrationRefusedThenEsc",
         "W",
         Z0,
         0,
         "R",
         {"y", "01.01.2019", "ok", "esc"},
         "W",
         Z0,
         0,
         0,
         {},
         {Q4, D(P1, 0), EARLY_R, D(P1, jd(2019, 1, 1))}},
        {"ResignationDateEdited",
         "R",
         Z0,
         R0,
         "R",
         {"y", "01.04.2024"},
         "R",
         Z0,
         jd(2024, 4, 1),
         502,
         {"1) dat.R 20240315->20240401", "2) prac:     1 jux` byl`o R"},
         {Q5, D(P2, R0)}},
        // Rows 9 and 10: one entry, the date stands whatever its relation to the registration
        // date (earlier or equal), with no message and no question.
        {"ResignationDateEditBeforeRegistrationStands",
         "R",
         Z0,
         R0,
         "R",
         {"y", "01.01.2019"},
         "R",
         Z0,
         jd(2019, 1, 1),
         502,
         {"1) dat.R 20240315->20190101", "2) prac:     1 jux` byl`o R"},
         {Q5, D(P2, R0)}},
        {"ResignationDateEditOnTheRegistrationDayStands",
         "R",
         Z0,
         0,
         "R",
         {"01.10.2019"},
         "R",
         Z0,
         Z0,
         502,
         {"1) dat.R " + B8 + "->20191001", "2) prac:     1 jux` byl`o R"},
         {D(P2, 0)}},
        {"ResignationDateEditEscPutsItBack",
         "R",
         Z0,
         R0,
         "R",
         {"y", "esc"},
         "R",
         Z0,
         R0,
         0,
         {},
         {Q5, D(P2, R0)}},
        {"ResignMarkedWithARegistrationDateTakesAnEarlierDate",
         "Z",
         Z0,
         0,
         "R",
         {"01.01.2019"},
         "R",
         0,
         jd(2019, 1, 1),
         502,
         {"1) st: Z->R dat.R " + B8 + "->20190101", "2) dat.Z 20191001->" + B8 + " prac:     1"},
         {D(P1, 0)}},
        {"ResignationDateOfAResignedWithoutOneAsksNoQuestion",
         "R",
         Z0,
         0,
         "R",
         {"01.04.2024"},
         "R",
         Z0,
         jd(2024, 4, 1),
         502,
         {"1) dat.R " + B8 + "->20240401", "2) prac:     1 jux` byl`o R"},
         {D(P2, 0)}},
        {"ResignWithoutPpkData",
         " ",
         0,
         0,
         "R",
         {"01.06.2024"},
         "R",
         0,
         jd(2024, 6, 1),
         502,
         {"1) st:  ->R dat.R " + B8 + "->20240601", "2) dat.Z " + B8 + "->" + B8 + " prac:     1"},
         {D(P1, 0)}},
        {"ResignMarkedEscKeeps", "Z", 0, 0, "R", {"esc"}, "Z", 0, 0, 0, {}, {D(P1, 0)}},
        // Alt+W: registration, resumption, date edits.
        {"Resume",
         "R",
         Z0,
         R0,
         "W",
         {"y", "01.06.2024"},
         "W",
         jd(2024, 6, 1),
         R0,
         503,
         {"1) st: R->W dat.Z 20191001->20240601", "2) prac:     1"},
         {Q6, D(P3, Z0)}},
        {"ResumeBeforeResignationEscAtTheMessage",
         "R",
         Z0,
         R0,
         "W",
         {"y", "01.01.2024", "esc"},
         "R",
         Z0,
         R0,
         0,
         {},
         {Q6, D(P3, Z0), EARLY_W}},
        {"ResumeBeforeResignationThenAgain",
         "R",
         Z0,
         R0,
         "W",
         {"y", "01.01.2024", "ok", "16.03.2024"},
         "W",
         jd(2024, 3, 16),
         R0,
         503,
         {"1) st: R->W dat.Z 20191001->20240316", "2) prac:     1"},
         {Q6, D(P3, Z0), EARLY_W, D(P3, jd(2024, 1, 1))}},
        {"ResumeWithoutResignationDateIsDamagedData",
         "R",
         Z0,
         0,
         "W",
         {"ok"},
         "R",
         Z0,
         0,
         0,
         {},
         {M1}},
        {"RegistrationDateEdited",
         "W",
         Z0,
         0,
         "W",
         {"y", "02.10.2019"},
         "W",
         jd(2019, 10, 2),
         0,
         503,
         {"1) st: W->W dat.Z 20191001->20191002", "2) prac:     1"},
         {"Q:Czy na pewno chcesz edytowac` date` zgl`oszenia? |Pracownik jux` przysta`pil` do "
          "systemu PPK!",
          D("Podaj date` zgl`oszenia: ", Z0)}},
        {"ResumptionDateEdited",
         "W",
         jd(2024, 4, 1),
         R0,
         "W",
         {"y", "05.04.2024"},
         "W",
         jd(2024, 4, 5),
         R0,
         503,
         {"1) st: W->W dat.Z 20240401->20240405", "2) prac:     1"},
         {"Q:Czy na pewno chcesz edytowac` date` wznowienia? |Pracownik jux` przysta`pil` do "
          "systemu PPK!",
          D("Podaj date` wznowienia: ", jd(2024, 4, 1))}},
        {"ReenrolledToRegistered",
         "A",
         jd(2023, 4, 1),
         R22,
         "W",
         {"ok", "y", "02.04.2023"},
         "W",
         jd(2023, 4, 2),
         R22,
         503,
         {"1) st: A->W dat.Z 20230401->20230402", "2) prac:     1"},
         {M2, Q8, D(P3, jd(2023, 4, 1))}},
        {"MarkedWithRegistrationDate", "Z", Z0, 0, "W", {"ok"}, "Z", Z0, 0, 0, {}, {M3}},
        {"RegisterMarked",
         "Z",
         0,
         0,
         "W",
         {"ok", "y", "15.04.2024"},
         "W",
         jd(2024, 4, 15),
         0,
         503,
         {"1) st: Z->W dat.Z " + B8 + "->20240415", "2) prac:     1"},
         {M4, Q9, D(P5, 0)}},
        {"RegisterBlankDoesNothing", " ", 0, 0, "W", {}, " ", 0, 0, 0, {}, {}},
        // Alt+A: automatic re-enrolment.
        {"ReenrolBlank", " ", Z0, 0, "A", {"ok"}, " ", Z0, 0, 0, {}, {M5}},
        {"ReenrolWithoutRegistration", "R", 0, R0, "A", {"ok"}, "R", 0, R0, 0, {}, {M5}},
        {"ReenrolFrom1March2023",
         "R",
         Z0,
         R22,
         "A",
         {"y", "28.02.2023", "ok", "01.03.2023"},
         "A",
         jd(2023, 3, 1),
         R22,
         503,
         {"1) st: R->A dat.Z 20191001->20230301", "2) prac:     1"},
         {Q10, "D:" + std::string(P6) + "=" + today(), AUTO,
          "D:" + std::string(P6) + "=" + today()}},
        {"ReenrolBeforeResignationEscAtTheMessage",
         "R",
         Z0,
         jd(2023, 6, 1),
         "A",
         {"y", "01.05.2023", "esc"},
         "R",
         Z0,
         jd(2023, 6, 1),
         0,
         {},
         {Q10, "D:" + std::string(P6) + "=" + today(), EARLY_W}},
        {"ReenrolResignedWithoutDateIsDamagedData",
         "R",
         Z0,
         0,
         "A",
         {"ok"},
         "R",
         Z0,
         0,
         0,
         {},
         {M1}},
        {"ReenrolRegistered", "W", Z0, 0, "A", {"ok"}, "W", Z0, 0, 0, {}, {M6}},
        {"ReenrolmentDateEdited",
         "A",
         jd(2023, 4, 1),
         R22,
         "A",
         {"y", "15.04.2023"},
         "A",
         jd(2023, 4, 15),
         R22,
         503,
         {"1) st: A->A dat.Z 20230401->20230415", "2) prac:     1"},
         {Q11, D(P7, jd(2023, 4, 1))}},
        {"ReenrolmentDateBefore1March2023Refused",
         "A",
         jd(2023, 4, 1),
         0,
         "A",
         {"y", "28.02.2023", "ok", "01.03.2023"},
         "A",
         jd(2023, 3, 1),
         0,
         503,
         {"1) st: A->A dat.Z 20230401->20230301", "2) prac:     1"},
         {Q11, D(P7, jd(2023, 4, 1)), AUTO, D(P7, jd(2023, 2, 28))}},
        {"ReenrolMarked", "Z", Z0, 0, "A", {"ok"}, "Z", Z0, 0, 0, {}, {M3}},
        {"OtherLetterDoesNothing", "W", Z0, 0, "X", {}, "W", Z0, 0, 0, {}, {}},
    };
}

// employees() returns the base list until SetUp sets has_case_. After that, employee 1 carries the
// row's status and dates, and employee 2 a blank status that Transition checks stays blank.
class PpkStatus : public PpkTest, public ::testing::WithParamInterface<Case> {
  protected:
    std::vector<Employee> employees() override {
        if (!has_case_) return PpkTest::employees();
        const Case& c = GetParam();
        return {{1, "Nowak", "Jan", c.ppk, c.z, c.r}, {2, "Lis", "Ewa", " "}};
    }
    // has_case_ must be true before PpkTest::SetUp, so that employees() yields the row's data. The
    // originals of the three dialogs are saved before the fakes replace them. open_register and
    // on_employee(1) run last, once the fakes and empty queues are in place.
    void SetUp() override {
        has_case_ = true;
        PpkTest::SetUp();
        for (const char* n : {"DECYZJA", "KOM3", "EDDATE"}) saved_[n] = xb::find_function(n);
        xb::register_function("DECYZJA", fake_decyzja);
        xb::register_function("KOM3", fake_kom3);
        xb::register_function("EDDATE", fake_eddate);
        g_answers.clear();
        g_log.clear();
        g_on_date = nullptr;
        open_register();
        on_employee(1);
    }
    // Puts back each saved dialog function as it was found, including a null one.
    void TearDown() override {
        for (const auto& [n, f] : saved_) xb::register_function(n, f);
        g_on_date = nullptr;
        PpkTest::TearDown();
    }
    // A second open of MAIN on the first employee: another station for the record locks.
    xb::WorkArea& other_station() {
        // new_area keeps the register's own MAIN area open beside this one. The function returns
        // with the new area selected, so callers must select back: the lock test selects "main",
        // and the change test relies on AreaGuard and closes the area.
        xb::UseOptions o;
        o.alias = "other_station";
        o.new_area = true;
        EXPECT_TRUE(xb::use_table(dir_.string() + "/FIRMA01/MAIN.DBF", o));
        xb::WorkArea& other = xb::current_area();
        other.go_top();
        return other;
    }
    bool has_case_ = false;
    std::map<std::string, xb::NativeFn> saved_;
};

// Every row, refusals and Esc included, expects ppk_zmien to return .T. The row then passes only
// if all its answers were used and the fields, journal entries (all under the row's code), dialog
// log and employee 2 match.
TEST_P(PpkStatus, Transition) {
    const Case& c = GetParam();
    g_answers.assign(c.answers.begin(), c.answers.end());
    EXPECT_TRUE(viadur::ppk_zmien(c.letter));
    EXPECT_TRUE(g_answers.empty()) << "answers left: " << g_answers.size();
    State s = state(1);
    EXPECT_EQ(s.ppk, c.new_ppk);
    EXPECT_EQ(xb::dtos(s.z), xb::dtos(c.new_z));
    EXPECT_EQ(xb::dtos(s.r), xb::dtos(c.new_r));
    std::vector<std::pair<int, std::string>> want;
    // The journal holds the texts in Polish letters of the program's coding (the cases give
    // them in the stored "a`" notation).
    for (const auto& l : c.lines)
        want.emplace_back(c.code, xb::rtrim(xb::cp::backtick_to(l, xb::cp::screen_codepage())));
    EXPECT_EQ(journal(), want);
    EXPECT_EQ(g_log, c.log);
    EXPECT_EQ(ppk(2), " ");  // the other employee is untouched
}

// Each instance is named after Case::name, e.g. Rows/PpkStatus.Transition/ResignRegistered.
INSTANTIATE_TEST_SUITE_P(Rows, PpkStatus, ::testing::ValuesIn(cases()),
                         [](const auto& info) { return std::string(info.param.name); });

// Another station holds the employee's record: the change is refused with a message and the
// record and the journal stay as they were.
class PpkStatusLocks : public PpkStatus {};

// A single row for the lock fixture: a registered employee (W, registered Z0) and the Alt+R
// letter. The lock tests script their own answers and checks, so the rest of the row stays empty.
const Case kLockCase{"Lock", "W", Z0, 0, "R", {}, "W", Z0, 0, 0, {}, {}};

// The lock is taken before the change starts. The question and the date entry are still answered,
// then two messages follow: the lock message and one saying the entry was not saved. Status W
// stays, and nothing is journaled.
TEST_P(PpkStatusLocks, ARecordLockedElsewhereIsNotWritten) {
    xb::AreaGuard guard;
    xb::WorkArea& other = other_station();
    ASSERT_TRUE(other.rlock());
    // other_station left its own area selected; MAIN must be current again before the change is
    // started.
    xb::select_area("main");
    g_answers = {"y", "31.05.2024", "ok", "ok"};
    viadur::ppk_zmien("R");
    other.unlock_all();
    EXPECT_EQ(ppk(1), "W");
    EXPECT_TRUE(journal().empty());
    ASSERT_EQ(g_log.size(), 4u);
    EXPECT_EQ(g_log[2], "M:Rekord jest zablokowany przez innego ux`ytkownika");
    EXPECT_NE(g_log[3].find("nie zostal`a zapisana"), std::string::npos) << g_log[3];
}

// The callback fires inside the first date entry, after Q4 was answered. Another station writes R
// with 31.01.2024 and releases the record; this station's 31.05.2024 is then refused with a
// message, and the log ends after the question, the date entry and that message.
TEST_P(PpkStatusLocks, ARecordChangedElsewhereWhileAskingIsNotOverwritten) {
    // Another station resigns the employee while this one is still entering its date.
    g_on_date = [this] {
        xb::AreaGuard guard;
        xb::WorkArea& other = other_station();
        ASSERT_TRUE(other.rlock());
        other.put("ppk", xb::Value("R"));
        other.put("data_r_ppk", day(2024, 1, 31));
        other.unlock_all();
        // Closes the second station's area, so only the register's MAIN remains for the checks
        // that follow.
        xb::close_area();
    };
    g_answers = {"y", "31.05.2024", "ok"};
    viadur::ppk_zmien("R");
    State s = state(1);
    EXPECT_EQ(s.ppk, "R");
    EXPECT_EQ(xb::dtos(s.r), "20240131");  // the other station's change stands
    EXPECT_TRUE(journal().empty());
    ASSERT_EQ(g_log.size(), 3u);
    EXPECT_EQ(g_log[2], "M:Ten wpis zmieniono na innym stanowisku.");
}

// The single instance is named after the row's starting status, a registered employee.
INSTANTIATE_TEST_SUITE_P(Lock, PpkStatusLocks, ::testing::Values(kLockCase),
                         [](const auto&) { return std::string("Registered"); });

}  // namespace
}  // namespace ppk_test
