#pragma once
// The steps a hostile controller runs once the host has challenged it, one per line:
//
//   auth right|wrong|none      a correct proof, one made with another password, or nothing
//   control-raw <text>         the rest of the line as one string message on "control"
//   control-hex <hex>          the decoded bytes as one string message on "control" (a NUL ends it)
//   control-bin <hex>          the decoded bytes as one binary message on "control"
//   control-fill <n> <text>    the text with its first "#" widened to "x"s, n bytes in all, on "control"
//   files-raw <text>           the rest of the line as one text message on "files"
//   files-data <n>             a binary message of n bytes on "files"
//   wait <ms>                  keeps printing what arrives
//   expect [<ms>] <regex>      waits (default 20 s) for a not yet taken received line that matches
//   frames                     prints the number of decoded video frames
//   bye                        the controller's hang-up on "control"
//
// Blank lines and lines starting with "#" are skipped.

#include <cstdint>
#include <string>
#include <vector>

#include "core/result.h"

namespace nelvora::hostile {

enum class StepKind {
    AuthRight, AuthWrong, AuthNone,
    ControlText, ControlBinary, FilesText, FilesBinary,
    Wait, Expect, Frames, Bye,
};

struct Step {
    StepKind kind;
    std::string payload;      // bytes to send, or the pattern of an expect
    std::uint64_t number = 0;  // milliseconds of a wait or an expect
    std::string line;          // as written, for the log
};

Result<Step> read_step(const std::string& line);
// Every step of a script text; the first bad line gives an error naming it.
Result<std::vector<Step>> read_script(const std::string& text);

}  // namespace nelvora::hostile
