/*
 * Runs the built signing tool by putting its path before the caller's arguments, and searches text
 * for a piece.
 */
#include "tests/support/sign_tool_run.h"

namespace qs_test {

ProgramRun SignTool(std::vector<std::string> args) {
    args.insert(args.begin(), QS_SIGN_TOOL_PATH);
    return RunProgram(args);
}

std::string SignToolPath() { return QS_SIGN_TOOL_PATH; }

bool Contains(const std::string& text, const std::string& piece) { return text.find(piece) != std::string::npos; }

}  // namespace qs_test
