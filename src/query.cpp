#include "query_p.h"
#include "TolvexClient/moc_query.cpp"
