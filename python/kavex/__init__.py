"""Kavex from Python: find, open and drive the signal-generation modules.

One class per family (AWG_API, DSMX, DST, DSMX2, SYN, WM_API) over the
common properties of Common_API; a failed operation raises a subclass of
kavex.Error built from the operation's outcome, and an argument of the wrong
type or range raises BadArgument with the range. The simulated bus is in
kavex.sim.

Quiet as the kavex tool: the library's console traces are dropped unless
set_console(print) asks for them, and its log files go to this process's own
folder below the per-user state folder (kavex.log_dir() says where), one
folder per module.

    import kavex, kavex.sim
    kavex.sim.install()
    with kavex.AWG_API(1) as awg:
        awg.code = kavex.Waveform_Code.SINE
        awg.download()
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
    "Outcome", "Progress_Report", "Generator_Samples", "Common_API",
    "AWG_API", "DSMX", "DST", "DSMX2", "SYN", "WM_API",
    "AWG_Group_API", "DSM_Group_API", "DSM2_Group_API", "SYN_Group_API", "WM_Group_API",
    "Module_Entry", "list_modules",
    "log_dir", "output_dir", "set_output_dir", "set_console", "reset_console", "sim",
]

_start_logs()
_atexit.register(_at_exit)
