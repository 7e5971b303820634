// The broker's entry point.
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "base/nonblocking_lines.h"
#include "base/notifier.h"
#include "base/result.h"
#include "base/trace.h"
#include "broker/broker_command_line.h"
#include "broker/command_line.h"
#include "broker/dialog_pin_asker.h"
#include "broker/fresh_token_lister.h"
#include "broker/memory_reuse.h"
#include "broker/process_protection.h"
#include "broker/sample_pi_server.h"
#include "broker/termination.h"
#include "certstore/folder/kept_entries.h"
#include "certstore/nss/nss_store.h"
#include "certstore/pkcs11/release_logins.h"
#include "desktop/notice.h"
#include "os/owned_files.h"

namespace {

// Shown on standard error when the line has no " --ipc=NAME ... --proc=PID"
// (a person who ran the program by hand, or "--help"); the exit code stays 1.
constexpr char kUsage[] =
    "Usage: quillstroke-broker --ipc=NAME --proc=PID\n"
    "\n"
    "quillstroke-broker is started by a document-signing plug-in, not by people.\n"
    "It serves the local socket NAME in the pipe directory ($QUILLSTROKE_PIPE_DIR,\n"
    "else $XDG_RUNTIME_DIR/quillstroke, else /tmp/quillstroke-UID) to one client of\n"
    "your own user, and exits when process PID (normally the plug-in) ends.\n"
    "Each switch follows one blank, in lower case; --ipc= comes before --proc=.\n"
    "Set QUILLSTROKE_TRACE=stderr to see why the broker stops. See quillstroke-broker(1).";

}  // namespace

int main(int argc, char** argv) {
    // Before anything else, and long before any key is read.
    if (const base::Result<void> protection = broker::ProtectProcess(); !protection) {
        base::Trace("quillstroke-broker: " + protection.error().text + "; not starting");
        base::FlushTrace();
        ::_exit(1);
    }
    // "--version" alone: a person asking which broker this is. Any other line
    // is the plug-in's, read as such.
    if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
        std::puts("quillstroke-broker " QS_VERSION);
        return 0;
    }
    // The broker run again by itself to list the tokens that modules show
    // when loaded afresh (fresh_token_lister.h); nothing else happens.
    if (argc == 2 && std::strncmp(argv[1], broker::kListTokensSwitch, std::strlen(broker::kListTokensSwitch)) == 0)
        return broker::ListTokens(argv[1] + std::strlen(broker::kListTokensSwitch));
    // Before any other thread starts, so that every thread blocks them.
    broker::HandleTerminationSignals();
    broker::KeepFreedMemoryForReuse();
    // What the services tell the user appears on the desktop, else on
    // standard error; the store asks for PINs through the desktop's password
    // dialog.
    base::SetNotifier(std::make_shared<desktop::DesktopNotifier>());
    broker::InstallDialogPinAsker();
    broker::InstallFreshTokenLister();
    const base::Result<BrokerCommandLine> arguments = ParseBrokerCommandLine(broker::CommandLineFromArgv(argc, argv));
    if (!arguments) base::StandardErrorLines().Write(kUsage);
    const int result = BrokerMain(arguments);
    // The server thread may still be running, even blocked in a write: end
    // the process at once, with no destructors racing it and no lock that a
    // writer may hold, after removing our pipe files and flushing the trace.
    // Private keys kept between requests are freed first, their memory
    // cleared (a signature still in progress holds its own reference).
    certstore::ReleaseKeptEntries();
    certstore::ReleaseTokenLogins();
    certstore::ReleaseKeptNssDatabase();
    os::RemoveAllOwnedFiles();
    base::FlushTrace();
    ::_exit(result);
}
