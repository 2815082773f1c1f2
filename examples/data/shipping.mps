* A small production-planning LP in the classic fixed-column MPS layout:
* two plants ship one product to three markets; plant capacities, market
* demands and a blending limit on plant 2.
NAME          SHIPPING
ROWS
 N  COST
 L  CAP1
 L  CAP2
 G  DEM1
 G  DEM2
 G  DEM3
 L  BLEND
COLUMNS
    S11       COST               2.5   CAP1                 1.
    S11       DEM1                1.
    S12       COST               1.7   CAP1                 1.
    S12       DEM2                1.
    S13       COST               1.8   CAP1                 1.
    S13       DEM3                1.
    S21       COST               2.5   CAP2                 1.
    S21       DEM1                1.   BLEND               0.4
    S22       COST               1.8   CAP2                 1.
    S22       DEM2                1.   BLEND              -0.6
    S23       COST               1.4   CAP2                 1.
    S23       DEM3                1.   BLEND               0.4
RHS
    RHS       CAP1              350.   CAP2               600.
    RHS       DEM1              325.   DEM2               300.
    RHS       DEM3              275.
BOUNDS
 UP BND       S13               200.
 LO BND       S21                25.
ENDATA
