"""The simulated bus: modules that answer as real ones do, on a virtual clock.

install() makes it the process's USB backend; every API object made
afterwards finds its modules there. The built-in bus holds AWG SN 1, DSM SN 2,
DSM2 SN 3, SYN SN 4 and WM SN 5; a bus file or bus text describes others,
fault settings included (vanish_at, fail_at, fault_ep, never_return,
transfer_us, wall_us, ...). These calls are not thread-safe against API
objects working on the bus.
"""
from ._kavex import (
    Awg_Memory,
    Dsm_Memory,
    Sim_Control,
    Sim_Module,
    sim_control as control,
    sim_install as install,
    sim_installed as installed,
    sim_modules as modules,
    sim_plug as plug,
    sim_read_awg_memory as read_awg_memory,
    sim_read_dsm_memory as read_dsm_memory,
    sim_read_wm_table as read_wm_table,
    sim_save_state as save_state,
    sim_time_ms as time_ms,
    sim_uninstall as uninstall,
    sim_unplug as unplug,
)

__all__ = [
    "Awg_Memory", "Dsm_Memory", "Sim_Control", "Sim_Module",
    "control", "install", "installed", "modules", "plug", "read_awg_memory",
    "read_dsm_memory", "read_wm_table", "save_state", "time_ms", "uninstall", "unplug",
]
