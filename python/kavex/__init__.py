"""Kavex from Python: find, open and drive the signal-generation modules.

One class per family (AWG_API, DSMX, DST, DSMX2, SYN, WM_API) over the
common properties of Common_API; a failed operation raises a subclass of
kavex.Error built from the operation's outcome. The simulated bus is in
kavex.sim.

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
    Busy,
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
    output_dir,
    set_output_dir,
    reset_console,
)
from ._kavex import set_console as _set_console
from . import sim

__all__ = [
    "__version__",
    "Outcome_Code", "Progress_Phase", "Waveform_Code", "DSM_Waveform_Code", "Parameter_Type",
    "Error", "NotOpen", "NotFound", "OutOfPages", "RamNotWritten", "TransferFailed", "ModuleGone",
    "ImageRefused", "NoFpga", "NotSupported", "BootFirmwareRunning", "FileError", "BadArgument",
    "Busy",
    "Outcome", "Progress_Report", "Generator_Samples", "Common_API",
    "AWG_API", "DSMX", "DST", "DSMX2", "SYN", "WM_API",
    "AWG_Group_API", "DSM_Group_API", "DSM2_Group_API", "SYN_Group_API", "WM_Group_API",
    "Module_Entry", "list_modules",
    "output_dir", "set_output_dir", "set_console", "reset_console", "sim",
]

_console_set = False


def set_console(sink):
    """Sends the library's console traces to sink(text); None drops them.

    The library's traces go to standard output until this is called; the
    sink is removed again when the interpreter exits.
    """
    global _console_set
    _set_console(sink)
    if sink is not None and not _console_set:
        _console_set = True
        _atexit.register(reset_console)
