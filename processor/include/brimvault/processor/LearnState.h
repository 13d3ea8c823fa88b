#pragma once

#include <vector>

// What drive learning keeps between its analysis windows. The timer on the
// message thread owns it; the audio thread never touches it.
struct LearnState
{
    int kind = 1;                  // 0 Off, 1 Integrated, 2 Short-term max, 3 PLR
    double target = -8.0;          // LUFS, or LU for PLR; rounded to 0.1
    double inputPowerSum = 0.0;    // sum of 10^(input integrated / 10) over the counted windows
    double bestDrive = 0.0;        // dB: the drive of the window that came closest
    double bestError = 1.0e9;      // dB: its error; 1e9 = none yet
    int windowCount = 0;           // windows whose input was counted
    std::vector<double> drives;    // drive of each window; starts with the drive at the start
    std::vector<double> results;   // measured quantity of each evaluated window

    void reset (int newKind, double newTarget, double drive)
    {
        kind = newKind;
        target = newTarget;
        drives.assign (1, drive);
        results.clear();
        bestDrive = drive;
        bestError = 1.0e9;
        inputPowerSum = 0.0;
        windowCount = 0;
    }
};
