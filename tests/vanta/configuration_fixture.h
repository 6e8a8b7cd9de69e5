/*
 * Loads the configuration library once per test program and binds its entry points by name, and
 * every test reaches them through cl(). The ConfigurationLibrary fixture gives each test its own
 * program folder. It initializes the library on that folder when the test is built and finalizes
 * it on the same path when the test ends. Installation supplies the terminal document that the
 * tests pass to the settings, setup and file-writing entries.
 */
#pragma once

#include "vanta_fixture.h"

#include "quorvin/configuration_library.h"

struct ConfigurationEntries {
    // Declared first so that it is constructed before the members below, whose initializers bind
    // entries from it; members initialize in declaration order.
    LoadedLibrary library{QUORVIN_PROGRAM_DIR "/mirto.so"};
    RvInitializeFn initialize = library.Bind<RvInitializeFn>("RvInitialize");
    RvFinalizeFn finalize = library.Bind<RvFinalizeFn>("RvFinalize");
    RvShowConfigurationFn showConfiguration = library.Bind<RvShowConfigurationFn>("RvShowConfiguration");
    RvShowSetupFn showSetup = library.Bind<RvShowSetupFn>("RvShowSetup");
    RvDeleteTermFn deleteTerm = library.Bind<RvDeleteTermFn>("RvDeleteTerm");
    RvCreateReaFilesFn createReaFiles = library.Bind<RvCreateReaFilesFn>("RvCreateReaFiles");
    SetRvStatusFn setRvStatus = library.Bind<SetRvStatusFn>("SetRvStatus");
};

inline ConfigurationEntries& cl()
{
    // A function-local static is built on the first call and kept until the program exits, so one
    // loaded library serves every test.
    static ConfigurationEntries entries;
    return entries;
}

// A master 60 with its head 61 and a dial-up remote 40 with its head 41, as
// the monitor describes them to the configuration library.
inline QByteArray Installation()
{
    return Document({"  <terminal quorvin_id=\"60\" rv_id=\"1\">\r\n    <ip>10.0.0.5</ip>\r\n    <port>9100</port>\r\n"
                     "    <use_tvrv>1</use_tvrv>\r\n    <username>a</username>\r\n    <password>b</password>\r\n"
                     "    <type>2</type>\r\n    <descrizione>Hall</descrizione>\r\n"
                     "    <head quorvin_id=\"61\" rv_id=\"2\">\r\n      <type>1</type>\r\n"
                     "      <descrizione>Door</descrizione>\r\n    </head>\r\n  </terminal>\r\n",
                     "  <terminal quorvin_id=\"40\" rv_id=\"1\">\r\n    <use_tvrv>1</use_tvrv>\r\n    <type>0</type>\r\n"
                     "    <descrizione>Depot</descrizione>\r\n"
                     "    <head quorvin_id=\"41\" rv_id=\"3\">\r\n      <type>0</type>\r\n"
                     "      <descrizione>Gate</descrizione>\r\n    </head>\r\n  </terminal>\r\n"});
}

class ConfigurationLibrary : public ::testing::Test {
protected:
    explicit ConfigurationLibrary(const char* catalogue = "Quorvin.en.Msg") : folder(catalogue)
    {
        cl().initialize(QFile::encodeName(folder.Path()).constData());
    }
    ~ConfigurationLibrary() override { cl().finalize(QFile::encodeName(folder.Path()).constData()); }

    ProgramFolder folder;
};
