#include "support/LogCapture.h"

#include "keybase/LogSink.h"

LogCapture::LogCapture()
{
    LogSink::SetTarget([this](const wxString& text) {
        std::lock_guard<std::mutex> guard(lock);
        texts.push_back(text.Clone());
    });
}

LogCapture::~LogCapture()
{
    LogSink::SetTarget(nullptr);
}

std::vector<wxString> LogCapture::Texts() const
{
    std::lock_guard<std::mutex> guard(lock);
    return texts;
}

wxString LogCapture::Joined() const
{
    std::lock_guard<std::mutex> guard(lock);
    wxString all;
    for (const wxString& text : texts)
        all << text;
    return all;
}

void LogCapture::Clear()
{
    std::lock_guard<std::mutex> guard(lock);
    texts.clear();
}
