/* Contract of the Vanta family's configuration library ("mirto.so").
 *
 * The library keeps the terminals' own configuration (what each terminal
 * collects, its badge reader and display settings), shows its window for one
 * terminal or for the whole installation, and writes the settings files that
 * the monitor's file queue then sends to the terminals.
 *
 * Every argument is a NUL-terminated text; numbers are decimal texts of the
 * monitor's element numbers. The entries are called on the monitor's main
 * thread. The windows need a Qt application with widgets; without one (the
 * monitor running headless) RvShowConfiguration and RvShowSetup show nothing
 * and the other entries work as usual.
 *
 * The driver document passed to RvShowConfiguration, RvShowSetup and
 * RvCreateReaFiles is the terminals document of the driver manager
 * (driver_manager.h), with the dial-up remotes as <terminal> blocks without
 * an <ip>.
 *
 * Files, in the program folder given to RvInitialize:
 *   RvCfg/<number>.ini    one terminal's settings, section [Terminal];
 *   FILES/<number>.ltcom.rea    a terminal's settings file, ready to be sent,
 *                         written whole under its final name. */
#ifndef QUORVIN_CONFIGURATION_LIBRARY_H
#define QUORVIN_CONFIGURATION_LIBRARY_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef void (*RvInitializeFn)(const char* programFolder);
typedef void (*RvFinalizeFn)(const char* programFolder);
typedef int32_t (*RvShowConfigurationFn)(const char* mode, const char* number, const char* address,
                                         const char* model, const char* parentNumber, const char* xml);
typedef void (*RvShowSetupFn)(const char* xml);
typedef void (*RvDeleteTermFn)(const char* number);
typedef void (*RvCreateReaFilesFn)(const char* xml, const char* all);
typedef void (*SetRvStatusFn)(const char* number, const char* status);

#ifndef QUORVIN_NO_PROTOTYPES

/* Right after loading: where the installation's files are. */
void RvInitialize(const char* programFolder);
/* Before unloading. */
void RvFinalize(const char* programFolder);
/* The configuration window of one terminal. mode "1": the terminal was just
 * created and gets the default settings first; "0": it exists. address is
 * its driver address (1 for a master or a remote), model the model index
 * plus 1, parentNumber "0" for a master or a remote. Returns 1 when the
 * operator confirmed (the settings are then stored and its settings file is
 * due), 0 otherwise. */
int32_t RvShowConfiguration(const char* mode, const char* number, const char* address, const char* model,
                            const char* parentNumber, const char* xml);
/* The window of the whole installation: every terminal of the document, its
 * status, and whether its settings file is due. */
void RvShowSetup(const char* xml);
/* The terminal was deleted: its settings and its unsent settings file go. */
void RvDeleteTerm(const char* number);
/* Writes FILES/<number>.ltcom.rea for the terminals of the document: all
 * "0": those whose settings changed since their file was last written (and
 * those never written); "1": every one. */
void RvCreateReaFiles(const char* xml, const char* all);
/* status "0": enabled, error cleared; "1": in error; "2": disabled. Shown by
 * RvShowSetup for as long as the library is loaded. */
void SetRvStatus(const char* number, const char* status);

#endif /* QUORVIN_NO_PROTOTYPES */

#ifdef __cplusplus
}
#endif

#endif
