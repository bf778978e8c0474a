// Input fields (GET objects) and READ.
//
// A Get edits one value at a screen position through an edit buffer shaped by a picture:
// template characters 9 # A N X ! L Y (other characters are literals the cursor skips) and
// the functions @R (literals shown but not stored), @! (upper case), @K (the first key clears),
// @S<n> (n columns wide, the buffer scrolls), @A (letters only).  The value is read and written
// through a getter and a setter: a memory variable, a table field (written through when the
// field is left), a code block or C++ code.
//
//     xb::con::GetList gl;
//     gl.push_back(xb::con::Get::on_var(10, 5, "warunek", "@S30"));
//     gl.back()->valid = [](xb::con::Get& g) { return !g.var_get().empty(); };
//     bool changed = xb::con::read_modal(gl);
//
// READ keys: Up/Down move between fields, Enter moves on (and ends the READ after the last
// field), PgUp, PgDn and Ctrl+W end it keeping the edit, Esc ends it dropping the edit of the
// current field, Ctrl+Home goes to the first field.  In a field: Left, Right, Home, End, Bs,
// Del, Ins (insert/overwrite, READINSERT), Ctrl+Y (clear to the end), Ctrl+U (undo).  Typing
// past the end moves on to the next field.  Keys bound with SET KEY run their block instead.
//
// A value that the field cannot take is refused when the field is left (Esc excepted): a date
// that does not exist (31.02, 29.02 of a common year, 00.00, a half-typed date), or a value the
// variable or table field rejects (a number too wide for the field's width, another type).
// The runtime's message shows at the right end of the top row until the next key, the cursor
// stays in the field and the next key is read; Esc always leaves, dropping the edit.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "xb/con/console.h"
#include "xb/value.h"

namespace xb::con {

// Exit states of a field.
enum GetExit { GE_NOEXIT = 0, GE_UP, GE_DOWN, GE_TOP, GE_BOTTOM, GE_ENTER, GE_WRITE, GE_ESCAPE };

class Get : public Object, public std::enable_shared_from_this<Get> {
public:
    using Getter = std::function<Value()>;
    using Setter = std::function<void(const Value&)>;

    Get(int row, int col, std::string name, Getter get, Setter set, std::string picture = {},
        std::string color = {});

    // A memory variable by name (it must exist when the field is read).
    static std::shared_ptr<Get> on_var(int row, int col, std::string name, std::string picture = {},
                                       std::string color = {});
    // A field of the selected work area (alias empty) or of an alias, through the table layer's
    // expression hooks; each change is written into the field when the field is left.
    static std::shared_ptr<Get> on_field(int row, int col, std::string alias, std::string field,
                                         std::string picture = {}, std::string color = {});
    // A get/set block: evaluated without an argument it gives the value, with one it sets it.
    static std::shared_ptr<Get> on_block(int row, int col, Value block, std::string name,
                                         std::string picture = {}, std::string color = {});

    // WHEN and VALID: C++ checks, or blocks (called with the Get object) given by name data.
    std::function<bool(Get&)> when;
    std::function<bool(Get&)> valid;
    Value when_block, valid_block;

    int row, col;
    std::string name;
    std::string picture;
    std::string color;  // "unselected,enhanced"; empty: the current colours

    Value var_get() const;
    void var_put(const Value& v);

    // The edit buffer and the cursor in it (0-based).
    const std::string& buffer() const { return buffer_; }
    int pos() const { return pos_; }
    bool has_focus() const { return focus_; }
    bool changed() const { return changed_; }
    const Value& original() const { return original_; }
    char type() const { return type_; }
    bool bad_date() const;
    int exit_state = GE_NOEXIT;

    void set_focus();
    void kill_focus();
    void display();
    // Reads the variable again into the buffer.
    void update_buffer();
    // Writes the buffer's value to the variable.
    void assign();
    // Puts the original value back into the buffer.
    void undo();
    // An exit that was refused: the field stays in edit and the next key is read (a field typed
    // full does not move on again by itself).
    void refuse_exit();
    // The value the buffer holds now.
    Value buffer_value() const;

    // Editing.
    void type_char(uint8_t c, bool insert);
    void left();
    void right();
    void home();
    void end();
    void back_space();
    void del();
    void del_end();
    // True when the cursor ran past the end (typing out of the field).
    bool type_out() const { return type_out_; }

    std::string class_name() const override { return "GET"; }
    Value send(std::string_view message, std::span<const Value> args) override;

private:
    void parse_picture();
    void make_buffer(const Value& v);
    bool editable(int i) const;
    bool accepts(int i, uint8_t& c) const;
    int first_editable() const;
    int next_editable(int from) const;
    int prev_editable(int from) const;
    void point_jump();
    std::string display_form() const;

    Getter get_;
    Setter set_;
    // Picture parts.
    std::string functions_;
    std::string template_;
    std::string edit_template_;  // the template the buffer follows (derived when none is given)
    bool fn_r_ = false, fn_upper_ = false, fn_k_ = false, fn_a_ = false;
    int scroll_width_ = 0;

    char type_ = 'U';
    Value original_;
    std::string buffer_;
    int pos_ = 0;
    int offset_ = 0;  // first shown position with @S
    bool focus_ = false;
    bool changed_ = false;
    bool clear_ = false;
    bool type_out_ = false;
};
using GetRef = std::shared_ptr<Get>;
using GetList = std::vector<GetRef>;

// READMODAL: edits the fields of the list from field `start` (0-based); returns whether any
// field's value was changed.
bool read_modal(GetList& list, int start = 0);
// The field being edited (nullptr outside a READ).
GetRef get_active();
// READINSERT: insert mode of READ (and other editors); returns the previous mode.
bool read_insert();
bool read_insert(bool on);
// READKILL: ends the running READ after the current key (from a VALID, WHEN or SET KEY block).
bool read_kill();
bool read_kill(bool on);
// READEXIT: whether Up on the first field and Down on the last end the READ.
bool read_exit();
bool read_exit(bool on);
// UPDATED(): whether the last READ changed a value.
bool read_updated();
// SET CONFIRM: whether typing out of a field waits for Enter.
bool set_confirm(bool on);

// Gets of a GET list held in a runtime array (the form READMODAL receives by name).
GetList gets_of(const Value& array);

}  // namespace xb::con
