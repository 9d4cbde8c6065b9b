/* Control interface of the CAN bus simulator (libzulcanfirmwareupdate.so).
 *
 * The simulator answers the nine CANDeviceInterface1 functions (expert/CANDeviceInterface1.h)
 * from a simulated bus. These functions let an in-process test choose that bus, inject
 * failures, press device buttons, watch the calls made and stop a call half-way, so that tests
 * synchronise on events and never on sleeps.
 *
 * Where the bus comes from:
 *  - the INI file named by the environment variable ZULCAN_SIM_BUS, read at the first call and
 *    again by zulcanSimReset; it is re-read whenever its modification time (with nanoseconds),
 *    size or inode change, and written back (safe save, comments kept) when a call renames a
 *    device, gives it an ID or switches its LED;
 *  - otherwise the built-in demo bus of four devices, held in memory;
 *  - or what a test loads with zulcanSimLoadBusText (memory) or zulcanSimLoadBusFile (file).
 *
 * Bus file format (names of sections and keys ignore letter case):
 *   [Bus]      ListResult (int, 0; negative: getListOfDevices returns it)
 *              ButtonWaitMs (int, 5000; how long assignBroadcastDeviceID waits for a button)
 *   [Device1], [Device2], ... one section per device, in bus order (file order):
 *              Name, Type, Info0..Info4, SelfTestReport, FirmwareText (texts; backslash
 *              escapes such as \n and \" are decoded), ID (0-63, 0), Led (False),
 *              Present (True), ButtonPressed (False), SelfTestResult (0), FirmwareResult (0),
 *              FirmwareMs (2000: updateFirmware blocks this long while its progress rises
 *              to 100; a failing update breaks off half-way), RenameResult, LedResult,
 *              AssignResult (0; non-zero: that call returns it and changes nothing).
 * ButtonPressed holds the button down for good; zulcanSimPressButton presses it once.
 * Calls find their device by the descriptor's name among the present devices.
 * Problems in the bus (unreadable file, garbled line, bad value) never stop the simulator: it
 * keeps what it can read and writes one line per distinct problem to standard error.
 *
 * Every function here and in CANDeviceInterface1 may be called from any thread at any time.
 * Function names passed as `function` are the CANDeviceInterface1 names, e.g.
 * "getListOfDevices"; an unknown name gives ZULCAN_SIM_E_INVALID.
 */
#ifndef ZULCAN_SIM_CONTROL_H
#define ZULCAN_SIM_CONTROL_H

#define ZULCAN_SIM_API __attribute__((visibility("default")))

#ifdef __cplusplus
extern "C" {
#endif

/* Results of the simulated device functions besides 0 and the values a bus injects. */
#define ZULCAN_SIM_E_IO (-5)          /* the bus file could not be written back */
#define ZULCAN_SIM_E_BUSY (-16)       /* a firmware update already runs on that device */
#define ZULCAN_SIM_E_NO_DEVICE (-19)  /* no present device carries the descriptor's name */
#define ZULCAN_SIM_E_INVALID (-22)    /* null pointer, ID above 63, name that cannot be kept */
#define ZULCAN_SIM_E_TIMEOUT (-110)   /* no button pressed within the button wait */
#define ZULCAN_SIM_E_CANCELLED (-125) /* zulcanSimReset ended a waiting call */

/* Gate positions: on entry (before the call looks at the bus) or on exit (after it has done its
 * work and filled its outputs, before it returns to the caller). */
#define ZULCAN_SIM_GATE_ENTRY 0
#define ZULCAN_SIM_GATE_EXIT 1

/* Back to the start state: the bus of ZULCAN_SIM_BUS (or the built-in bus), empty log and
 * counters, no injections, gates, presses, wait overrides or diagnostics, real clock. Calls
 * held at a gate go on; calls waiting for a button or a firmware transfer end with
 * ZULCAN_SIM_E_CANCELLED. Returns 0. */
ZULCAN_SIM_API int zulcanSimReset(void);

/* Replace the bus; log, counters, injections and gates stay. Return 0, or a negative INI
 * library code when the text could not be read at all (the bus is then empty). */
ZULCAN_SIM_API int zulcanSimUseBuiltInBus(void);
ZULCAN_SIM_API int zulcanSimLoadBusText(const char* iniText);
/* The file is watched and written back like ZULCAN_SIM_BUS. A missing file gives an empty bus
 * (result 0) that fills once the file appears. */
ZULCAN_SIM_API int zulcanSimLoadBusFile(const char* path);

/* From now on `function` answers `result` for the device named `deviceName` (null: every
 * device, and the calls that name none). The result takes the place of the bus's own value:
 * getNumberOfDevices returns it; getListOfDevices returns it, filling no record when it is
 * negative and filling what fits otherwise; checkUpdateProgress returns it after writing the
 * progress; the other calls behave as if the bus gave that *Result (a non-zero value is
 * returned and nothing changes; selfTest still writes its report). A later injection for the
 * same function and device replaces the earlier one. */
ZULCAN_SIM_API int zulcanSimInjectResult(const char* function, const char* deviceName, int result);
ZULCAN_SIM_API void zulcanSimClearInjections(void);

/* Presses the user button of the named device once: the next assignBroadcastDeviceID, waiting
 * or not yet called, gives its ID to the first present device (bus order) whose button is
 * pressed, and the press is used up. Returns 0, or ZULCAN_SIM_E_INVALID for a null name. */
ZULCAN_SIM_API int zulcanSimPressButton(const char* deviceName);

/* Call log: one line per call, recorded on entry, e.g.
 *   saveDeviceName(device="Pump 1", name="Pump 2")
 * Texts are quoted with \" \\ and \xNN escapes. The log keeps the latest 4096 entries; the
 * per-function counts below never drop anything. zulcanSimLogEntry copies entry `index`
 * (0 = oldest kept) like snprintf and returns its full length, or -1 when there is none. */
ZULCAN_SIM_API int zulcanSimLogCount(void);
ZULCAN_SIM_API int zulcanSimLogEntry(int index, char* buffer, int size);
ZULCAN_SIM_API void zulcanSimClearLog(void);
/* Stops (on = 0) or resumes logging calls of `function`; they are still counted. Useful to keep
 * a fast polling loop from pushing everything else out of the log. Reset logs every call. */
ZULCAN_SIM_API int zulcanSimSetLogged(const char* function, int on);

/* Calls of `function` started since the last reset; waits (real time) until at least `count`
 * have started. The wait returns 1 when reached, 0 on timeout, negative for a bad name. */
ZULCAN_SIM_API int zulcanSimCallCount(const char* function);
ZULCAN_SIM_API int zulcanSimWaitForCalls(const char* function, int count, int timeoutMs);

/* Polls are finished getListOfDevices calls (whatever they returned), counted since reset when
 * the call returns to its caller; the caller's use of poll N is over once call N + 1 starts. */
ZULCAN_SIM_API int zulcanSimPollCount(void);
ZULCAN_SIM_API int zulcanSimWaitForPolls(int count, int timeoutMs);

/* Gates: while closed, every call of `function` reaching position `where` waits there without
 * holding any simulator lock, so the test can act meanwhile. Opening releases every held call.
 * zulcanSimWaitAtGate returns 1 once at least `count` calls are held, 0 on timeout. */
ZULCAN_SIM_API int zulcanSimCloseGate(const char* function, int where);
ZULCAN_SIM_API int zulcanSimOpenGate(const char* function, int where);
ZULCAN_SIM_API int zulcanSimWaitAtGate(const char* function, int where, int count, int timeoutMs);

/* Shorter waits for tests: the button wait of assignBroadcastDeviceID and the duration of
 * every firmware update, in milliseconds. A negative value returns to the bus's own values. */
ZULCAN_SIM_API void zulcanSimSetButtonWaitMs(int ms);
ZULCAN_SIM_API void zulcanSimSetFirmwareMs(int ms);

/* Manual clock: while on, button waits and firmware transfers advance only by
 * zulcanSimAdvanceClock, so progress can be checked at exact points. Switch it only while no
 * call is waiting. */
ZULCAN_SIM_API void zulcanSimUseManualClock(int on);
ZULCAN_SIM_API void zulcanSimAdvanceClock(int ms);

/* Problems reported on standard error since the last reset, one entry per distinct problem
 * (copied like zulcanSimLogEntry). */
ZULCAN_SIM_API int zulcanSimDiagnosticCount(void);
ZULCAN_SIM_API int zulcanSimDiagnostic(int index, char* buffer, int size);

#ifdef __cplusplus
}
#endif

#endif /* ZULCAN_SIM_CONTROL_H */
