#pragma once

#include <vector>

// The four readings of one finished analysis window, as the audio thread
// published them: LUFS, or dBTP for the true peak; minus infinity while undefined.
struct LearnWindow
{
    double inputIntegrated = 0.0;
    double outputIntegrated = 0.0;
    double outputShortTermMax = 0.0;
    double outputMaxTruePeak = 0.0;
};

// What an evaluated window asks for: the drive of the next window (or the
// drive to end on) and whether learning goes on.
struct LearnStep
{
    enum class Outcome { keepGoing, onTarget, closest };

    double drive = 0.0;            // dB
    Outcome outcome = Outcome::keepGoing;
};

// What drive learning keeps between its analysis windows, and the rule that
// takes it from one window to the next: fit how the measured quantity follows
// DRIVE, and move DRIVE to where the fit meets the target. The timer on the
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

    // Takes the window measured at drives.back(). A window that goes on
    // appends the next drive to drives.
    LearnStep evaluate (const LearnWindow& window);

private:
    // The measured quantity of a window, the value it should reach and the
    // slope to assume until the drives tried so far allow a fit (dB per dB).
    struct Measurement
    {
        double result, aim, assumedSlope;
    };

    Measurement measure (const LearnWindow& window);
    void rememberIfClosest (double error, double drive);
    double proposeDrive (const Measurement& m, double last) const;
    LearnStep nextDrive (const Measurement& m, double last);
};
