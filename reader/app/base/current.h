// The program-wide current values: the newsgroup, the mail folder and the
// message that commands act on.  The list and view screens set them before
// each command on a group or an article; opening a stored message, the save
// commands and composing read them.  The group is null while mail is shown;
// a screen that frees its summaries clears the message on the way out.
#pragma once

namespace quib {

class nrcgroup;
class MailFolder;
struct MessageSummary;

struct CurrentValues {
    nrcgroup* group = nullptr;
    MailFolder* folder = nullptr;
    MessageSummary* summary = nullptr;
};

CurrentValues& current();

}  // namespace quib
