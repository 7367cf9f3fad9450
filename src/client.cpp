#include "client_p.h"
#include "TolvexClient/moc_client.cpp"
