\ Two plants ship to three markets (a network: every column has a +1 at its
\ plant and a -1 at its market).
Minimize
 cost: 4 p1m1 + 6 p1m2 + 9 p1m3 + 5 p2m1 + 3 p2m2 + 7 p2m3
Subject To
 plant1: p1m1 + p1m2 + p1m3 <= 40
 plant2: p2m1 + p2m2 + p2m3 <= 50
 market1: - p1m1 - p2m1 = -20
 market2: - p1m2 - p2m2 = -30
 market3: - p1m3 - p2m3 = -25
End
