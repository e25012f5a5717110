// The messages that quote text from outside the viewer, each as its lead,
// the quoted text and its tail: the file name and a rejected argument as
// the user typed them (in the user's encoding), and a comment in whatever
// encoding its writer used. The core formats these messages with the
// pieces below, and the rooms that show the report find the quoted part by
// the same pieces (text/report_text.h), so neither can change alone.
//
// Macros, so that say() and fail() still check the formats they make. A
// lead may hold one %u, which matches a decimal number. The header is
// compiled to Shift-JIS wherever it is included, as the messages are.
#pragma once

#define NAME_MESSAGE_LEAD "ファイル名 = "
#define NAME_MESSAGE_TAIL "\n"
#define ARGUMENT_MESSAGE_LEAD "パラメタ（"
#define ARGUMENT_MESSAGE_TAIL "）の指定が間違っています．\n"
#define COMMENT_MESSAGE_LEAD "コメント域 = "
#define COMMENT_MESSAGE_TAIL "\n"
// In the trace (-i2 and more) a comment is the line after its segment's
// line, both in one message.
#define TRACE_COMMENT_MESSAGE_LEAD "COM : length=%u\n    : "
#define TRACE_COMMENT_MESSAGE_TAIL "\n"

enum quoted_message { QUOTED_NAME, QUOTED_ARGUMENT, QUOTED_COMMENT, QUOTED_TRACE_COMMENT, QUOTED_KINDS };

struct quoted_message_shape {
    const char* lead;
    const char* tail;
};

// Indexed by quoted_message.
inline constexpr quoted_message_shape QUOTED_MESSAGE_SHAPES[QUOTED_KINDS] = {
    {NAME_MESSAGE_LEAD, NAME_MESSAGE_TAIL},
    {ARGUMENT_MESSAGE_LEAD, ARGUMENT_MESSAGE_TAIL},
    {COMMENT_MESSAGE_LEAD, COMMENT_MESSAGE_TAIL},
    {TRACE_COMMENT_MESSAGE_LEAD, TRACE_COMMENT_MESSAGE_TAIL},
};
