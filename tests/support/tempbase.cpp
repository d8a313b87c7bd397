/*
 * Points the base folder at m_dir and clears it on destruction.
 */
#include "support/tempbase.h"

#include "platform/basefolder.h"

TempBase::TempBase() { platform::setBaseFolder(m_dir.path()); }

TempBase::~TempBase() { platform::setBaseFolder({}); }
