#pragma once

#include <QTest>

// Integration tests touch the keyring and the user's folders: they run only inside the private
// session of scripts/with-test-session.
#define QF_REQUIRE_TEST_SESSION()                                                                                      \
    do {                                                                                                               \
        if (qgetenv("QF_TEST_SESSION") != "1")                                                                         \
            QSKIP("needs scripts/with-test-session (private D-Bus session and keyring)");                              \
    } while (false)
