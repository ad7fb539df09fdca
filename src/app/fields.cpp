// Password masking and cursor handling of the text fields.
#include "app/app.h"
#include "settings/settings.h"
#include "system_files/system_files.h"
#include "settings/settings_ui.h"

#include <Xm/Text.h>
#include <Xm/TextF.h>
#include <algorithm>

namespace {

// Takes line feeds and carriage returns out of the text to be inserted,
// whatever brought it (a key, Ctrl+J, a paste, a drop). An insertion that
// held nothing else is refused, so that it cannot delete a selection either.
// False when the change is refused.
bool take_out_line_breaks(XmTextVerifyCallbackStruct *cbs)
{
    if (!cbs->text || !cbs->text->ptr || cbs->text->length <= 0)
        return cbs->doit;
    char *p = cbs->text->ptr;
    int kept = 0;
    for (int i = 0; i < cbs->text->length; i++)
        if (p[i] != '\n' && p[i] != '\r')
            p[kept++] = p[i];
    if (kept == cbs->text->length)
        return cbs->doit;
    if (kept < cbs->text->length)
        p[kept] = '\0';
    cbs->text->length = kept;
    if (kept == 0)
        cbs->doit = False;
    return cbs->doit;
}

} // namespace

void drop_line_breaks(Widget, XtPointer, XtPointer call_data)
{
    take_out_line_breaks(static_cast<XmTextVerifyCallbackStruct *>(call_data));
}

void limit_field(Widget field, std::string::size_type max)
{
    XtVaSetValues(field, XmNmaxLength, static_cast<int>(max), nullptr);
    XtAddCallback(field, XmNmodifyVerifyCallback, drop_line_breaks, nullptr);
}

void cut_to_field(std::string &value, std::string::size_type max)
{
    if (value.size() <= max)
        return;
    auto byte = [&](std::string::size_type i) { return static_cast<unsigned char>(value[i]); };
    auto continues = [&](std::string::size_type i) { return (byte(i) & 0xC0) == 0x80; };
    std::string::size_type cut = max;
    if (continues(cut)) {
        // The character's first byte lies at most three bytes back; the cut
        // goes before it if the character reaches past max. Bytes that
        // are no UTF-8 are cut where they stand.
        std::string::size_type lead = cut;
        while (lead > 0 && cut - lead < 3 && continues(lead))
            lead--;
        const unsigned char first = byte(lead);
        const std::string::size_type length = first >= 0xF0 && first < 0xF8 ? 4
                                              : first >= 0xE0 && first < 0xF0 ? 3
                                              : first >= 0xC0 && first < 0xE0 ? 2
                                                                              : 0;
        if (length > 0 && lead + length > cut)
            cut = lead;
    }
    value.resize(cut);
}

// The field shows one '*' per character; passwd holds the characters.
void check_passwd(Widget, XtPointer, XtPointer call_data)
{
    auto *cbs = static_cast<XmTextVerifyCallbackStruct *>(call_data);
    if (!take_out_line_breaks(cbs))
        return;
    const long len = static_cast<long>(passwd.size());
    if (!cbs->text || !cbs->text->ptr || cbs->text->length == 0) {
        // A deletion takes everything from its start to the end.
        cbs->endPos = len;
        passwd.resize(static_cast<size_t>(std::clamp<long>(cbs->startPos, 0, len)));
        return;
    }
    if (cbs->text->length > 1) {
        cbs->doit = False;
        return;
    }
    // One character, at the end or anywhere else, over a selection or not:
    // the same place in passwd changes, so field and passwd stay in step.
    const long start = std::clamp<long>(cbs->startPos, 0, len);
    const long end = std::clamp<long>(cbs->endPos, start, len);
    // Past the field's maximum length the field refuses the character;
    // passwd must not take it either.
    if (len - (end - start) + 1 > static_cast<long>(field_max_length)) {
        cbs->doit = False;
        return;
    }
    passwd.replace(static_cast<size_t>(start), static_cast<size_t>(end - start), 1,
                   cbs->text->ptr[0]);
    cbs->text->ptr[0] = '*';
}

void set_cursor_position_last(Widget w)
{
    XmTextSetCursorPosition(w, XmTextGetLastPosition(w));
}

static void hide_cursor(Widget w)
{
    XtVaSetValues(w, XmNcursorPositionVisible, False, nullptr);
}

void focuscallback(Widget w, XtPointer, XtPointer)
{
    // One group of three fields for each window; the dialog's group names no
    // widget until the dialog is first built.
    Widget groups[2][3] = {
        {phone_number_w, login_name_w, passwd_w},
        {pppd_dir_w, domain_w, nameserver_w},
    };
    for (auto &group : groups) {
        for (int i = 0; i < 3; i++) {
            if (group[i] != w)
                continue;
            set_cursor_position_last(w);
            for (int j = 0; j < 3; j++)
                if (j != i && group[j])
                    hide_cursor(group[j]);
        }
    }
    XtVaSetValues(w, XmNcursorPositionVisible, True, nullptr);
}
