* A small capacitated facility-location MIP: three sites, each with a fixed
* opening cost (binary OPEN columns) and a capacity, serve four customers
* whose demands must be met; shipping costs per unit.
NAME          FACILITY
ROWS
 N  COST
 G  D1
 G  D2
 G  D3
 G  D4
 L  C1
 L  C2
 L  C3
COLUMNS
    MARKER    'MARKER'      'INTORG'
    OPEN1     COST      400.   C1       -60.
    OPEN2     COST      300.   C2       -45.
    OPEN3     COST      350.   C3       -55.
    MARKER    'MARKER'      'INTEND'
    X11       COST        4.   D1         1.
    X11       C1          1.
    X12       COST        6.   D2         1.
    X12       C1          1.
    X13       COST        9.   D3         1.
    X13       C1          1.
    X14       COST        5.   D4         1.
    X14       C1          1.
    X21       COST        7.   D1         1.
    X21       C2          1.
    X22       COST        3.   D2         1.
    X22       C2          1.
    X23       COST        4.   D3         1.
    X23       C2          1.
    X24       COST        8.   D4         1.
    X24       C2          1.
    X31       COST        6.   D1         1.
    X31       C3          1.
    X32       COST        5.   D2         1.
    X32       C3          1.
    X33       COST        3.   D3         1.
    X33       C3          1.
    X34       COST        4.   D4         1.
    X34       C3          1.
RHS
    RHS       D1         20.   D2         25.
    RHS       D3         30.   D4         15.
BOUNDS
 UP BND       OPEN1       1.
 UP BND       OPEN2       1.
 UP BND       OPEN3       1.
ENDATA
