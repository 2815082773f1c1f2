#!/usr/bin/env bash
# A sweep for wrong answers in the MIP search: every model of a list solved
# under parameter variants that drive the presolve, cut, heuristic, restart
# and limit roads, each reported point checked against the model as read
# afresh (bench/highs_milp.py check), and the answers held against each
# other and against the known optimum:
#
#   - a point that breaks a bound, an integrality or a row;
#   - an optimal claim (101, 102) off the known optimum by more than 1e-4;
#   - a point better than the known optimum, a bound past it, an
#     infeasibility claim (103, 119) on a feasible model;
#   - with a cutoff just past the optimum (variant cutdn) a claimed optimum.
#
# The known optimum of a generated model is its default run's, when that run
# closes within SECONDS_EACH (models that do not are left out); MIPLIB 3 and
# the regressions bring theirs. MAX=1 adds each model maximised (objective
# negated, OBJSENSE MAX), which runs the sign handling of every road again.
#
#   bench/sweep_mip_answers.sh BUILD [OUT_DIR]
#
# BUILD holds libzelmo.so, bench/mip_solve_time and bench/gen_mip_families.
# Settings: FAMILIES, SIZES, SEEDS (default all eleven families of
# "gen_mip_families list", "2 3", "1 2"; jobsched, bigknap, fcnf and mtzvrp
# may be named too), MIPLIB=0 leaves out the shared models, THREADS (default "1"),
# SECONDS_EACH (default 8), JOBS (default 2), VARIANTS a file of lines
# "key id=value ..." (default the table below; OPTUP and OPTDN stand for the
# known optimum plus and minus a small step). Prints the judged lines and
# the counts; ends with status 1 when any line is marked.
set -uo pipefail
cd "$(dirname "$0")/.."
[ $# -ge 1 ] || { echo "usage: bench/sweep_mip_answers.sh BUILD [OUT_DIR]"; exit 2; }
BUILD=$(realpath "$1")
OUT=${2:-$(mktemp -d)}
mkdir -p "$OUT/models" "$OUT/points"
OUT=$(realpath "$OUT")
FAMILIES="${FAMILIES:-setcover setpart cauction cfl mknap gap binpack lotsize indset markshare fctrans}"
SIZES="${SIZES:-2 3}"
SEEDS="${SEEDS:-1 2}"
DATA="${DATA:-../shared/data}"
THREADS="${THREADS:-1}"
export SECONDS_EACH="${SECONDS_EACH:-8}" BUILD OUT
JOBS="${JOBS:-2}"
CUTS="2003 2005 2040 2041 2044 2049 2051 2052 2053 2111 2134 2152 2181"
if [ -z "${VARIANTS:-}" ]; then
    VARIANTS="$OUT/variants"
    {
        echo "def"
        echo "nopre 1030=0"                        # no presolve
        echo "rp0 2064=0"                          # no repeated presolve
        echo "rp3 2064=3"                          # repeated presolve, cuts kept
        echo "nocut $(for c in $CUTS; do printf '%s=-1 ' "$c"; done)"
        echo "aggcut $(for c in $CUTS; do printf '%s=2 ' "$c"; done)"
        echo "feas 2058=1"                         # feasibility emphasis
        echo "bestbd 2058=3"                       # best-bound emphasis
        echo "heurf 2031=3 2061=5"                 # heuristics and RINS often
        echo "tr50 2116=50"                        # an in-tree restart early
        echo "tr-1 2116=-1"                        # no in-tree restart
        echo "nodes 2017=200"                      # a node limit
        echo "cutup CUT=OPTUP"                     # cutoff just past the optimum
        echo "cutdn CUT=OPTDN"                     # cutoff just before it
    } > "$VARIANTS"
fi

# A maximised copy: the objective row's entries negated, OBJSENSE MAX.
flip() {
    local opener=cat
    case "$1" in *.gz) opener="gzip -dc" ;; esac
    $opener "$1" | awk '
        /^[^ \t*]/ { sec = $1; print; if (sec == "NAME") { print "OBJSENSE"; print "    MAX" } next }
        sec == "ROWS" && $1 == "N" && obj == "" { obj = $2 }
        (sec == "COLUMNS" && $2 != "'"'"'MARKER'"'"'") || sec == "RHS" {
            s = (sec == "RHS" && NF % 2 == 1) ? 2 : (sec == "RHS" ? 1 : 2)
            for (k = s; k < NF; k += 2) if ($k == obj) $(k + 1) = sprintf("%.17g", -$(k + 1))
            $0 = "    " $0
        }
        { print }' > "$2"
}

# job NAME FILE KNOWN KEY THREADS PARAMS...: one judged-ready result line.
job() {
    local name=$1 file=$2 known=$3 key=$4 t=$5 a x out st val bnd nodes secs ticks chk max=0
    shift 5
    case "$name" in *-max) max=1 ;; esac
    local ps=()
    for a in "$@"; do
        case "$a" in
            CUT=OPTUP | CUT=OPTDN)
                # A maximised model's cutoff is its lower one, on the other side.
                local up=1 id=2007
                [ "$a" = CUT=OPTDN ] && up=0
                [ $max = 1 ] && { id=2006; up=$((1 - up)); }
                ps+=("$id=$(awk -v k="$known" -v u=$up 'BEGIN { m = k < 0 ? -k : k; m = m > 1 ? m : 1
                      printf "%.12g", u ? k + 1e-4 * m : k - 1e-3 * m }')") ;;
            *) ps+=("$a") ;;
        esac
    done
    x="$OUT/points/$name.$key.$t"
    out=$(LD_LIBRARY_PATH="$BUILD" timeout $((SECONDS_EACH + 60)) "$BUILD/bench/mip_solve_time" "$file" \
          "$SECONDS_EACH" "1067=$t" root=0 "x=$x" ${ps[@]+"${ps[@]}"} 2>/dev/null) || out="fail none nan 0 0 0 0 0 0"
    read -r st val bnd nodes secs _ _ _ ticks <<< "$out"
    chk=-
    [ "$val" != none ] && [ -s "$x" ] && chk=$(/usr/bin/python3 bench/highs_milp.py check "$file" "$x" 2>&1 | head -1 | tr ' ' '_')
    rm -f "$x"
    echo "$name $key $t $st $val $bnd $nodes $ticks $chk $secs"
}
export -f job

# run LIST VARIANTS THREADS RESULTS
run() {
    local name file known key params
    while read -r name file known; do
        while read -r key params; do
            [ -z "$key" ] && continue
            case "$params" in *OPT*) [ "$known" = - ] && continue ;; esac
            echo "$name $file $known $key $3 $params" | sed 's/ *$//'
        done < "$2"
    done < "$1" | xargs -r -P "$JOBS" -L 1 bash -c 'job "$@"' _ >> "$4"
}

gen="$BUILD/bench/gen_mip_families"
: > "$OUT/generated.list"
for fam in $FAMILIES; do for size in $SIZES; do for seed in $SEEDS; do
    f="$OUT/models/$fam-$size-$seed.mps"
    "$gen" "$fam" "$size" "$seed" "$f" && echo "$fam-$size-$seed $f -" >> "$OUT/generated.list"
done; done; done
# Generated models are judged against their default run's optimum.
echo def > "$OUT/default"
: > "$OUT/reference.txt"
run "$OUT/generated.list" "$OUT/default" 1 "$OUT/reference.txt"
awk '$4 == 101 || $4 == 102 { print $1, "'"$OUT"'/models/" $1 ".mps", $5 }' "$OUT/reference.txt" > "$OUT/models.list"
if [ "${MIPLIB:-1}" = 1 ]; then
    for set in miplib3 mip-regressions; do
        [ -f "$DATA/$set/models.tsv" ] || continue
        while IFS=$'\t' read -r name _ _ _ _ opt; do
            [ "$name" = name ] && continue
            [ -f "$DATA/$set/$name.mps.gz" ] && echo "$name $(realpath "$DATA/$set/$name.mps.gz") ${opt:--}" >> "$OUT/models.list"
        done < "$DATA/$set/models.tsv"
    done
fi
if [ "${MAX:-0}" = 1 ]; then
    while read -r name file known; do
        flip "$file" "$OUT/models/$name-max.mps"
        echo "$name-max $OUT/models/$name-max.mps $(awk -v k="$known" 'BEGIN { if (k == "-") print k; else printf "%.12g\n", -k }')"
    done < "$OUT/models.list" > "$OUT/max.list"
    cat "$OUT/max.list" >> "$OUT/models.list"
fi
: > "$OUT/results.txt"
for t in $THREADS; do run "$OUT/models.list" "$VARIANTS" "$t" "$OUT/results.txt"; done

awk '
FNR == NR { K[$1] = $3; next }
{
    n = $1; v = $2; st = $4; obj = $5; bd = $6; chk = $9; k = K[n]; tag = ""
    # A maximised model is judged as the minimisation of its negation.
    if (n ~ /-max$/ && k != "-") { k = -k; if (obj != "none") obj = -obj; if (bd !~ /nan/) bd = -bd }
    if (obj != "none" && chk !~ /^ok/) tag = tag " POINT:" chk
    if (k != "-" && k != "") {
        m = k < 0 ? -k : k; if (m < 1) m = 1
        if ((st == 101 || st == 102) && v != "cutdn") { d = obj - k; if (d < 0) d = -d; if (d > 1e-4 * m + 1e-6) tag = tag " OPT" }
        if (v == "cutdn" && (st == 101 || st == 102)) tag = tag " CUTOFF-OPT"
        if (obj != "none" && obj + 0 < k - 1e-4 * m - 1e-6) tag = tag " PAST-OPTIMUM"
        if (v != "cutdn" && st != 103 && st != 119 && bd !~ /nan/ && bd + 0 > k + 1e-6 * m) tag = tag " BOUND"
        if (v != "cutdn" && (st == 103 || st == 119)) tag = tag " INFEASIBLE"
    }
    if (tag != "") { print $0, "<<" tag; ++bad }
    ++runs
}
END { printf "%d runs, %d marked\n", runs, bad; exit bad > 0 }' "$OUT/models.list" "$OUT/results.txt"
