#include "keybase/v2m_bc.h"

#include "keybase/LogSink.h"

v2m_bc* codec = nullptr;

v2m_bc::v2m_bc(wxWindow* ownerWindow)
    : owner(ownerWindow), image(nullptr), record(), recordIndex(0)
{
    LogSink::Append(wxString::FromUTF8("\nВызван конструктор v2m_bc"));
    timeMode[0] = 0x02;
    timeMode[1] = 0xFF;
}

v2m_bc::~v2m_bc() = default;
