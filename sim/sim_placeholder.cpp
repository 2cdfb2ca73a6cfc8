// The simulated bus lives in this folder.
namespace DOZ::Sim {
int sim_version() { return 1; }
}  // namespace DOZ::Sim
