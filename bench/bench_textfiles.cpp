// Saving and loading key bases through the real menu commands of the main
// window (needs an X display: run under xvfb-run). Every saved line also
// goes to the log window, as in the program.

#include "bench/BenchProgram.h"
#include "keybase/Kdb.h"
#include "keybase/KeyRecord.h"
#include "keybase/v2m_bc.h"
#include "ui/KeyBaseApp.h"
#include "ui/KeyBaseFrame.h"

#include <benchmark/benchmark.h>
#include <wx/filename.h>
#include <wx/testing.h>
#include <wx/wx.h>


namespace
{
// Answers the file dialog with a path.
class AnswerFileDialog : public wxExpectModalBase<wxFileDialog, AnswerFileDialog>
{
public:
    explicit AnswerFileDialog(const wxString& chosen) : path(chosen) {}

protected:
    int OnInvoked(wxFileDialog* dialog) const override
    {
        dialog->SetPath(path);
        return wxID_OK;
    }

private:
    wxString path;
};

void FillList(unsigned count)
{
    kdb.Clear();
    for (unsigned i = 0; i < count; ++i)
    {
        KeyRecord key{};
        key.bytes[4] = static_cast<unsigned char>(i >> 16);
        key.bytes[5] = static_cast<unsigned char>(i >> 8);
        key.bytes[6] = static_cast<unsigned char>(i);
        key.bytes[7] = 0x01;
        key.bytes[8] = static_cast<unsigned char>(i % 8);
        key.bytes[0] = KeyCrc8(key);
        kdb.StoreKey(&key);
    }
    mainFrame->UpdateStatus("", kdb.keyCount);
}

wxString BenchFile(unsigned count)
{
    return wxFileName::GetTempDir() + wxString::Format("/kb_bench_%u.txt", count);
}

void Command(int id, const wxString& path)
{
    wxCommandEvent event(wxEVT_MENU, id);
    wxTEST_DIALOG(mainFrame->ProcessWindowEvent(event), AnswerFileDialog(path));
}

// Starts the program once and fills the list with the benchmark's number of
// keys; returns the file the benchmark saves to and loads from, or an empty
// path when there is no display.
wxString Prepare(benchmark::State& state)
{
    if (!StartBenchProgram())
    {
        state.SkipWithError("no X display");
        return wxString();
    }
    const unsigned count = static_cast<unsigned>(state.range(0));
    FillList(count);
    state.counters["keys"] = count;
    return BenchFile(count);
}

void BM_SaveText(benchmark::State& state)
{
    const wxString path = Prepare(state);
    if (path.empty())
        return;
    for (auto _ : state)
        Command(ID_MENU_SAVE_TEXT, path);
}

// The same save while the log window is shown, as with --log when the
// operator has opened it: every saved line reaches the visible log.
void BM_SaveTextLogShown(benchmark::State& state)
{
    const wxString path = Prepare(state);
    if (path.empty())
        return;
    ShowBenchLogWindow(true);
    for (auto _ : state)
        Command(ID_MENU_SAVE_TEXT, path);
    ShowBenchLogWindow(false);
}

void BM_LoadText(benchmark::State& state)
{
    const wxString path = Prepare(state);
    if (path.empty())
        return;
    const unsigned count = kdb.keyCount;
    Command(ID_MENU_SAVE_TEXT, path);
    for (auto _ : state)
        Command(ID_MENU_LOAD_TEXT, path);
    if (kdb.keyCount != count)
        state.SkipWithError("the load did not give back every key");
}
}

BENCHMARK(BM_SaveText)->Arg(909)->Arg(65535)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SaveTextLogShown)->Arg(909)->Arg(65535)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadText)->Arg(909)->Arg(65535)->Unit(benchmark::kMillisecond);
