#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>
#include <vector>

// X pointer and key events through the server's test extension (XInput.cpp
// in tests/sheet), and a timer-driven script of stages for tests that run
// the message loop once, on a display.
void xMoveTo (int x, int y);
void xButton (unsigned int button, bool down);
void xKey (unsigned long keysym, bool shift, bool ctrl);
void xType (const char* text);
void xFocus (unsigned long window);

namespace brimvault::test
{

// Runs the message loop until each stage in turn reports done or runs out of
// time, polling every 20 ms. Stages that ran out of time are listed in
// timedOut, except pauses.
struct Script : juce::Timer
{
    struct Stage
    {
        const char* name;
        int maxMs;
        std::function<bool()> done;
        bool pause = false; // runs for its whole time on purpose
    };

    void run()
    {
        startTimer (20);
        juce::MessageManager::getInstance()->runDispatchLoop();
    }

    void timerCallback() override
    {
        if (index >= stages.size())
        {
            stopTimer();
            juce::MessageManager::getInstance()->stopDispatchLoop();
            return;
        }
        auto& stage = stages[index];
        if (stage.done())
        {
            ++index;
            elapsed = 0;
        }
        else if ((elapsed += 20) >= stage.maxMs)
        {
            if (! stage.pause)
                timedOut.add (stage.name);
            ++index;
            elapsed = 0;
        }
    }

    void add (Stage s) { stages.push_back (std::move (s)); }
    void pause (int ms) { stages.push_back ({ "pause", ms, [] { return false; }, true }); }

    // A click until it has its effect: the pointer moves there and rests,
    // the button goes down and up, and the stage waits for done. Under the
    // bare X server the release of a click is now and then taken late, so
    // that the next press counts as part of a drag; a click without effect
    // after half a second is made again, for at most the stage's time.
    void click (const char* name, std::function<juce::Point<int>()> where, std::function<bool()> done,
                unsigned int button = 1)
    {
        auto ticks = std::make_shared<int> (0);
        add ({ name, 4 * 640, [=] {
            const int t = (*ticks)++;
            if (t == 0)
            {
                const auto at = where();
                xMoveTo (at.x, at.y);
            }
            else if (t == 6)
            {
                xButton (button, true);
                xButton (button, false);
            }
            else if (t > 6 && done())
            {
                return true;
            }
            else if (t >= 6 + 25)
            {
                *ticks = 0;
                ++retries;
            }
            return false;
        } });
    }

    // A key (sent by send) until it has its effect, made again after half a
    // second without it, as a click is.
    void key (const char* name, std::function<void()> send, std::function<bool()> done)
    {
        auto ticks = std::make_shared<int> (0);
        add ({ name, 4 * 520, [=] {
            const int t = (*ticks)++;
            if (t == 0)
                send();
            else if (done())
                return true;
            else if (t >= 25)
            {
                *ticks = 0;
                ++retries;
            }
            return false;
        } });
    }

    int retries = 0;
    std::vector<Stage> stages;
    size_t index = 0;
    int elapsed = 0;
    juce::StringArray timedOut;
};

// The framework's popup menu window, while one is showing.
inline juce::Component* menuWindow()
{
    auto& desktop = juce::Desktop::getInstance();
    for (int i = 0; i < desktop.getNumComponents(); ++i)
        if (auto* c = desktop.getComponent (i); c->getName() == "menu" && c->isShowing())
            return c;
    return nullptr;
}

inline juce::Point<int> screenCentre (juce::Component& c) { return c.getScreenBounds().getCentre(); }

} // namespace brimvault::test
