"""Kavex from Python: find, open and drive the signal-generation modules.

kavex.open(sn) gives the module as a Module of any family: its settings are
its family's table (m.settings, a mapping of key to Setting with its label,
unit and range), set and read by item (m["sine.freq"] = "2.5 MHz"), each
value checked by the library before anything is sent; its verbs (download,
arm, run, stop, trigger) raise on failure. A failed operation raises a
subclass of kavex.Error built from the operation's outcome; a value the
table refuses raises BadArgument naming the key, the value and the range.
Samples past full scale wrap (only their low 12 bits play):
m.wrapped_samples() says how many and where the first is, and download()
gives a kavex.WrappedWarning first (a warnings filter of "error" refuses the
download instead).
The simulated bus is in kavex.sim.

    import kavex, kavex.sim
    kavex.sim.install()
    with kavex.open(1) as m:
        m["code"] = "sine"
        m["sine.freq"] = "2.5 MHz"
        print(m.settings["sine.freq"].range)
        m.download()

Below it, one class per family (AWG_API, DSMX, DST, DSMX2, SYN, WM_API)
over the common properties of Common_API keeps the family classes' own
behaviour (their setters store or truncate what they are given).

Quiet as the kavex tool: the library's console traces are dropped unless
set_console(print) asks for them, and its log files go to this process's own
folder below the per-user state folder (kavex.log_dir() says where), one
folder per module.
"""
import atexit as _atexit

from ._kavex import (
    __version__,
    # enumerations
    Outcome_Code,
    Progress_Phase,
    Waveform_Code,
    DSM_Waveform_Code,
    Parameter_Type,
    # exceptions
    Error,
    NotOpen,
    NotFound,
    OutOfPages,
    RamNotWritten,
    TransferFailed,
    ModuleGone,
    ImageRefused,
    NoFpga,
    NotSupported,
    BootFirmwareRunning,
    FileError,
    BadArgument,
    Busy,
    WrappedWarning,
    # the module interface
    open,
    Module,
    Setting,
    Settings,
    settings_table,
    Wrapped_Samples,
    # API classes and their data
    Outcome,
    Progress_Report,
    Generator_Samples,
    Common_API,
    AWG_API,
    DSMX,
    DST,
    DSMX2,
    SYN,
    WM_API,
    # group enumeration and the module list
    AWG_Group_API,
    DSM_Group_API,
    DSM2_Group_API,
    SYN_Group_API,
    WM_Group_API,
    Module_Entry,
    list_modules,
    # process-wide settings
    log_dir,
    output_dir,
    set_output_dir,
    set_console,
    reset_console,
)
from ._kavex import _at_exit, _start_logs
from . import sim

__all__ = [
    "__version__",
    "Outcome_Code", "Progress_Phase", "Waveform_Code", "DSM_Waveform_Code", "Parameter_Type",
    "Error", "NotOpen", "NotFound", "OutOfPages", "RamNotWritten", "TransferFailed", "ModuleGone",
    "ImageRefused", "NoFpga", "NotSupported", "BootFirmwareRunning", "FileError", "BadArgument",
    "Busy", "WrappedWarning",
    "open", "Module", "Setting", "Settings", "settings_table", "Wrapped_Samples",
    "Outcome", "Progress_Report", "Generator_Samples", "Common_API",
    "AWG_API", "DSMX", "DST", "DSMX2", "SYN", "WM_API",
    "AWG_Group_API", "DSM_Group_API", "DSM2_Group_API", "SYN_Group_API", "WM_Group_API",
    "Module_Entry", "list_modules",
    "log_dir", "output_dir", "set_output_dir", "set_console", "reset_console", "sim",
]

_start_logs()
_atexit.register(_at_exit)
