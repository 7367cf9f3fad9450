#include <Parlo/parlo.h>
