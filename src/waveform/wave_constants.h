#pragma once
// Constants of the waveform arithmetic. The codes the modules play were defined with
// these rounded values of pi, so they are used instead of full-precision pi.

namespace DOZ {

inline constexpr double wave_pi = 3.1415926;
inline constexpr double wave_two_pi = 6.2831852;
inline constexpr double wave_four_pi = 12.5663704;

}  // namespace DOZ
