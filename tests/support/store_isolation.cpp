// Compiled into every test program: the store's NSS database and PKCS #11
// sources start turned off, so that no test sees the NSS database or the
// tokens of the machine it runs on (and the brokers it starts inherit this).
// Tests of those sources set the variables themselves.
#include <stdlib.h>

namespace {

struct StoreIsolation {
    StoreIsolation() {
        setenv("QUILLSTROKE_NSSDB", "", 1);
        setenv("QUILLSTROKE_PKCS11", "", 1);
        unsetenv("QUILLSTROKE_NSSDB_PASSWORD_FILE");
    }
};
const StoreIsolation kStoreIsolation;

}  // namespace
