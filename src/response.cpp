#include "query_p.h"
