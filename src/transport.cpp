// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The Tolvex developers
// The transport's settings under the library's own names, so applications need no
// header of the platform layer.
#include <TolvexClient/transport.h>

#include <Nexo/nexo.h>

namespace Tolvex {

void setCaCertificatesFile(const QString &fileName)
{
    Nexo::setCaCertificatesFile(fileName);
}

void setMaximumConnectionsPerHost(int connections)
{
    Nexo::setMaximumConnectionsPerHost(connections);
}

int maximumConnectionsPerHost()
{
    return Nexo::maximumConnectionsPerHost();
}

} // namespace Tolvex
